// How quillmere-tool prints the outcome of a check.
#pragma once

#include <expected>
#include <optional>
#include <ostream>

#include "update/update.hpp"
#include "update/update_error.hpp"

namespace qm::tools {

// "update <version> <url>" or "no update" (exit 0), "error: <message>" (1).
inline int printCheckOutcome(const std::expected<std::optional<update::Update>, update::UpdateError>& outcome,
                             std::ostream& out, std::ostream& err) {
  if (!outcome) {
    err << "error: " << outcome.error().message << "\n";
    return 1;
  }
  if (!*outcome) {
    out << "no update\n";
  } else {
    out << "update " << (*outcome)->version << " " << (*outcome)->downloadUrl.href() << "\n";
  }
  return 0;
}

}  // namespace qm::tools
