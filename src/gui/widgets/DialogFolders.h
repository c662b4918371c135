#pragma once

#include <QString>

// The folders the program's file dialogs open in, kept for the program's life (not across
// runs). The working directory is the program's own folder (start-up makes it so), and a
// dialog given no folder would open there: a model saved under a bare name would land among
// the program's files. So every dialog is given one: where the user last chose a file in a
// dialog of its kind, or, before that, the user's documents folder.
class DialogFolders
{
public:
    // The model dialogs (Save, Save as, Load) share one folder; "Load Image" keeps its own.
    enum class Kind { Models, Pictures };

    // The folder a dialog of `kind` opens in: the folder of the file last chosen in one,
    // while that folder exists; otherwise documents_folder().
    QString start_folder(Kind kind) const;
    // Remembers the folder of `chosen_file`, a name as a dialog of `kind` returned it; an
    // empty name (a cancelled dialog) changes nothing.
    void remember(Kind kind, const QString &chosen_file);

    // The user's standard documents folder when it exists, else the home folder, else the
    // file-system root: never the working directory.
    static QString documents_folder();

private:
    QString models_;
    QString pictures_;
};
