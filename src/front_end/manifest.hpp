#pragma once

#include <string>
#include <string_view>

#include "errors/expected.hpp"
#include "records/claim_request.hpp"
#include "records/outcome.hpp"

namespace ondrel {

// Reads the manifest at path. A failure carries its status and message; why
// the file could not be read is logged before it.
[[nodiscard]] Expected<ManifestFields, Failure> read_manifest(std::string_view path);

// The fields of a manifest whose bytes have been read: the UTF-8 check, the
// parse and the lookups, with the same failures as read_manifest. Starts no
// process of its own; its one log line goes through syslog_message.
[[nodiscard]] Expected<ManifestFields, Failure> manifest_fields_from_text(std::string_view content);

}  // namespace ondrel
