#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

// The file a front end hands the debug server for Program and Verify.
namespace server_image {

// `path` itself, or for an S-record file without an end record (as srec_cat writes one from a
// binary), which the tool reads and the server refuses, a copy with an S9 record appended,
// written into `folder` (created when needed). Empty, with `error` set, when the copy cannot
// be written. The user's own file never changes.
QString path_for_server(const QString &path, std::unique_ptr<QTemporaryDir> &folder,
                        QString *error);

} // namespace server_image
