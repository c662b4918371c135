#pragma once

#include "format/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

class QTemporaryDir;

namespace model {

// The bytes of an Image record's embedded picture (its bin_img text); refused
// ("bin_img is not Base64") unless the text is canonical standard Base64.
Format::Result<QByteArray> decode_record_picture(const std::string &bin_img);

// The picture of one Image record's module_window as the record import writes it: an
// embedded picture is written under its image_filename and copied, and an image_path that
// names a picture directly in `folder` is copied as `into` holds it, that is, the picture of
// that name this import wrote (never a link: a record cannot make the program read files
// elsewhere). Everything is written into `into`. Returns the path of the copy the module
// uses, or an empty text when the record names no picture.
Format::Result<QString> write_record_picture(const nlohmann::ordered_json &window, const QString &into,
                                             const QString &folder);

// The pictures of a record tree that a load is about to build, written before anything of
// the current model is touched: into a hidden folder ".loading-<mark>-XXXXXX" inside the
// pictures folder (the mark being PictureFiles::own_mark()), on the same file system, so
// that putting them in place afterwards takes no space and cannot run into a name the
// system refuses.
class StagedPictures
{
public:
    // Writes every embedded picture of the Image records in `record` (under its
    // image_filename) and the copy its module will use, as the record import would write
    // them into `folder`, and points each Image record's image_path at where its copy will
    // stand in `folder` (null when the module has no picture). A record's image_path that
    // names a picture directly in `folder` is resolved among the pictures this staging
    // wrote, never among those already in `folder`. Takes this program's lock in `folder`
    // first (PictureFiles::hold_lock); touches nothing else of `folder`.
    // Fails on the first picture that cannot be written (a name too long once copied, a
    // full disk); nothing is left behind then. `record` must have passed validate_record
    // with children and pictures.
    static Format::Result<std::unique_ptr<StagedPictures>> stage(nlohmann::ordered_json &record,
                                                                  const QString &folder);

    ~StagedPictures();
    StagedPictures(const StagedPictures &) = delete;
    StagedPictures &operator=(const StagedPictures &) = delete;

    // Moves the written pictures into the folder, all or none: a file of the same name
    // there is replaced; when one cannot be put in place (a folder of its name stands
    // there), every picture already moved goes back and every replaced file returns, and
    // the folder is as it was. What is left aside goes with the object.
    // Loads of other programs may place pictures in the folder at the same moment; the
    // names they can share are the records' own picture names (copies bear each program's
    // mark). A name another load frees or takes between this one's look and its move is
    // looked at again and fails nothing; a file another load put there after that look is
    // never replaced unseen; and going back takes only this load's own files, leaving a
    // name that another load has taken since (where the file system refuses renameat2's
    // flags, the plain rename serves, and a file placed meanwhile may be replaced).
    Format::Result<bool> place();
    // The names place() put in the folder.
    const QStringList &placed() const { return placed_; }

    // Removes the staging folders that loads of programs that have ended left in `folder`
    // (a kill or a crash during a load): those whose mark no running program holds, with
    // the files directly in them. `folder` itself is followed when it is a link; nothing in
    // it ever is. A staging folder holding a folder stays.
    static void remove_left_overs(const QString &folder);

    // The point of place() where a test can hold one load while another goes on: the name
    // at hand has just been looked up in the folder, nothing moved for it yet.
    enum class Meeting { Looked };
    // Called at each Meeting, when set, with the staging and the picture's name; tests set
    // it, nothing else does.
    static inline std::function<void(const StagedPictures &, Meeting, const QString &)> meeting_for_tests;

private:
    StagedPictures(QString folder, std::unique_ptr<QTemporaryDir> aside);

    QString folder_;
    std::unique_ptr<QTemporaryDir> aside_;
    QStringList placed_;
};

} // namespace model
