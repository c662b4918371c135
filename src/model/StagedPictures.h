#pragma once

#include "format/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

class QTemporaryDir;

namespace model {

// The bytes of an Image record's embedded picture (its bin_img text); refused
// ("bin_img is not Base64") unless the text is canonical standard Base64.
Format::Result<QByteArray> decode_record_picture(const std::string &bin_img);

// The pictures of the Image records of one import, as it writes them into `into` (the
// pictures folder `folder`, or a folder inside it). An embedded picture is written straight
// as its module's copy, under a fresh copy name that takes only the extension of the
// record's image_filename: never under that name, so that no file of the folder is ever
// replaced. A record's image_path that names, directly in `folder`, the image_filename of a
// picture that this import wrote (this record's own or an earlier one's) gives its module
// that picture (a copy of its own when it is another record's); any other image_path is
// passed over: a record cannot make the program read files of the folder or elsewhere.
class RecordPictures
{
public:
    RecordPictures(QString into, QString folder);

    // The copy the module of `window` (an Image record's module_window) takes; an empty text
    // when the record names no picture. Fails on a picture that is not Base64, a refused
    // image_filename or a copy that cannot be written (a full disk: in its plain words,
    // naming `folder`); nothing of that copy is left then.
    Format::Result<QString> write(const nlohmann::ordered_json &window);
    // Deletes the copies that no module took (a record whose image_path named another
    // record's picture), once every record has been written.
    void drop_unused();
    // Deletes every copy this import wrote (an import that failed).
    void drop_all();

private:
    QString into_;
    QString folder_;
    // The copy of each picture written so far, by its record's image_filename.
    std::map<QString, QString> embedded_;
    std::set<QString> written_;
    std::set<QString> used_;
};

// The pictures of a record tree that a load is about to build, written before anything of
// the current model is touched: into a hidden folder ".loading-<mark>-XXXXXX" inside the
// pictures folder (the mark being PictureFiles::own_mark()), on the same file system, so
// that putting them in place afterwards takes no space. Every picture there is a copy under
// a fresh name bearing the mark, so none meets a file of the folder.
class StagedPictures
{
public:
    // Writes the copy of every Image record's picture in `record` as RecordPictures does,
    // and points each Image record's image_path at where its copy will stand in `folder`
    // (null when the module has no picture). Takes this program's lock in `folder` first
    // (PictureFiles::hold_lock); touches nothing else of `folder`. Fails on the first
    // picture that cannot be written (a name too long once copied, a full disk), or when the
    // folder cannot be made; nothing is left behind then. `record` must have passed
    // validate_record with children and pictures.
    static Format::Result<std::unique_ptr<StagedPictures>> stage(nlohmann::ordered_json &record,
                                                                  const QString &folder);

    ~StagedPictures();
    StagedPictures(const StagedPictures &) = delete;
    StagedPictures &operator=(const StagedPictures &) = delete;

    // Moves the written copies into the folder, all or none: none replaces anything there
    // (where the file system cannot tell, a name found free just before serves). When one
    // cannot be put in place, every copy already moved goes back and the folder is as it
    // was. What is left aside goes with the object.
    Format::Result<bool> place();
    // The names place() put in the folder.
    const QStringList &placed() const { return placed_; }

    // Removes the staging folders that loads of programs that have ended left in `folder`
    // (a kill or a crash during a load): those whose mark is of a program that recorded it
    // there and has ended (PictureFiles::mark_ended), with the files directly in them. A
    // folder of that form whose mark no program recorded is not the program's and stays.
    // `folder` itself is followed when it is a link; nothing in it ever is. A staging
    // folder holding a folder stays.
    static void remove_left_overs(const QString &folder);

private:
    StagedPictures(QString folder, std::unique_ptr<QTemporaryDir> aside);

    QString folder_;
    std::unique_ptr<QTemporaryDir> aside_;
    QStringList placed_;
};

} // namespace model
