#pragma once
// Moving a file to the desktop's trash as the freedesktop.org Trash
// specification lays it out. A file on the volume of the user's data folder
// goes to the home trash ($XDG_DATA_HOME/Trash); a file on another volume to
// that volume's trash: $topdir/.Trash/$uid when the administrator made
// $topdir/.Trash (a real folder with the sticky bit), else $topdir/.Trash-$uid.
// Missing trash folders are made (mode 0700); the ".trashinfo" record is
// written before the file moves, and the file is only ever renamed, so it
// ends either in the trash or where it was. Called by the main window's
// Delete command:
//
//   TTrashOutcome outcome = MoveToTrash("/media/usb/photo.jpg");
//   if (outcome.Failure != TTrashFailure::None) report(outcome.Failure, outcome.Reason);
#include <string>
#include <sys/types.h>

enum class TTrashFailure {
  None,
  NotFound,  // there is no such file
  NoTrash,   // no trash folder can be used or made on the file's volume
  NotMoved,  // the file could not be renamed into the trash
};

struct TTrashOutcome {
  TTrashFailure Failure = TTrashFailure::None;
  std::string Reason;        // the system's reason of a failure (English)
  std::string TrashFolder;   // the trash used ("…/Trash/"), with its files/ and info/
  std::string TrashedName;   // the name in files/ (and of its info/NAME.trashinfo)
};

TTrashOutcome MoveToTrash(const std::string& path);

// The home trash ($XDG_DATA_HOME/Trash/, its files/ and info/ made when
// missing) when it is the trash of path: a regular file (no link) on the
// volume of both the home folder and the trash. "" otherwise. There the
// desktop library's own move to the trash (QFile::moveToTrash) does what
// MoveToTrash does; elsewhere it differs (it looks for a volume's trash from
// the home folder's volume, and without the home trash it would use the
// current folder).
std::string HomeTrashFor(const std::string& path);

// The trash of a volume whose top folder is topdir, for user uid, made when
// missing ("" when none can be used or made): $topdir/.Trash/$uid or
// $topdir/.Trash-$uid, with a "/" at the end.
std::string VolumeTrashFolder(const std::string& topdir, uid_t uid);
