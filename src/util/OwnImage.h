// The program's own file, held open for the life of the process.
//
// The installer runs elevated from a folder its user can write to (Downloads,
// for example), and it copies itself twice: into the product as the
// uninstaller, and into a private folder as the uninstallation copy. Copied
// by path, either could be another file: the folder's owner can rename a
// running program and put something else under its name. So the program
// opens its own file once at start-up, shared with readers only (nobody can
// then write, rename or delete it), makes sure that it is the file the
// process was loaded from, and every copy is written from that handle.
#pragma once

#include <windows.h>

namespace corvane {

// Opens and checks the program's own file (see above), with a few tries. The
// first call does the work and keeps the handle until the process ends;
// later calls return its result. False, with the last error, when the file
// cannot be opened or what lies under the program's name is another file.
bool HoldOwnImageFile();

// The handle HoldOwnImageFile keeps; INVALID_HANDLE_VALUE without one.
HANDLE OwnImageFile();

// Closes the held handle for good, once no copy is to be written any more:
// the installed uninstaller lets go of its file as soon as its copy is in
// place, so that the removal the copy runs can set that file aside.
void ReleaseOwnImageFile();

// True when `file` is the file this process's image was mapped from: the
// same volume and file index as the file the system reports as mapped at
// the image's base address.
bool IsFileOfLoadedImage(HANDLE file);

// Writes the held file's bytes to a file created at `path` with
// `disposition` (CREATE_NEW, CREATE_ALWAYS). False, with the last error, when
// no file is held or the copy fails; a partly written file is deleted.
bool WriteOwnImageTo(const wchar_t* path, DWORD disposition);

// True when the open file `other` holds exactly the held file's bytes (read
// from its start; the file pointer of `other` is left at its start).
bool SameBytesAsOwnImage(HANDLE other);

}  // namespace corvane
