// Saving a file the page made (an export) where the user chose in the
// system's save dialog. The page hands over bytes and a suggested name; the
// path written is only ever the one the dialog answered.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/platform.h"

namespace shell {

// Standard base64 (padding optional, no white space); nullopt when malformed.
std::optional<std::string> decode_base64(std::string_view text);

// A name to offer in the dialog: the last path segment only, without control
// characters or a leading dot; "export" when nothing is left.
std::string suggested_file_name(std::string_view name);

// Writes the bytes to a temporary file beside `path`, then renames it over
// `path`, so a failed write never leaves a half-written file behind.
Status write_file_replacing(const std::string& path, std::string_view bytes);

}  // namespace shell
