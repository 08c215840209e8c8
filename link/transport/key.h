// The packet key file IBBS.KEY: three CR LF lines — the zip password, the sender's address and the
// receiver's address. A packet is accepted only when line 1 of its key equals this BBS's own password.
#pragma once

#include <string>

#include "link/transport/settings.h"

namespace transport {

inline constexpr const char* kKeyFileName = "IBBS.KEY";

// Writes OutFilesDir + IBBS.KEY (replacing an old one) with ZipPassword, FromAddress (this BBS) and
// to_address (the packet's receiver). The file is readable and writable by its owner only. 0 or the DOS
// error; after a failure no part of a key is left under the name.
int WriteKeyFile(const LinkContext& link, const std::string& to_address);

// Reads a key file. True when ZipPassword is not empty and line 1 equals it exactly; sender then
// receives the sender's address from line 2 (empty when the line is missing), and receiver (when given)
// line 3. A missing file, or a key that does not match, gives false and leaves sender unchanged. A key
// file that exists but cannot be opened gives false and, when error is given, its DOS error number
// there (0 otherwise): the key is then unknown, not wrong. The settings are not changed: the keys
// written later in the run (the hub's broadcast) name this BBS as sender.
bool CheckKeyFileAt(const LinkContext& link, const std::string& key_path, std::string& sender,
                    std::string* receiver = nullptr, int* error = nullptr);

}  // namespace transport
