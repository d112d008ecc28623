// Where received files go in the store, and which outside names may become
// part of a path at all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "intake/context.h"
#include "net/mime.h"

namespace intake {

// Empty, "." or "..", or holding '/', a backslash or a control character:
// such a name could leave its folder or confuse the tools that read it.
bool IsUnsafeName(const std::string& name);

// The longest file name the store's file systems hold (NAME_MAX).
inline constexpr size_t kMaxStoreNameBytes = 255;

// Why a received file cannot be stored under its own name, or empty when it
// can: longer than a file name may be, or taken for one of the service's
// temporary files (removed at the next start as a crash's leftover).
std::string StoreNameProblem(const std::string& name);

// The name a file of a StoreNameProblem is stored under instead: the hex
// SHA-256 of its name, then its extension (the name's last ".", when what
// follows it is short). The same name always gives the same substitute.
std::string SubstituteName(const std::string& name);

// The name a received file is stored under: its own, or its substitute with
// one log entry (`category`: the intake that received it) saying so.
std::string StoreName(const Context& ctx, const std::string& category, const std::string& folder,
                      const std::string& name);

// The folder under the store root an attachment of this name is filed in
// (with leading and trailing '/'), or empty when the service does not file
// it. The extension is looked for anywhere in the upper-cased name; the
// record prefixes case-sensitively, in a fixed order.
std::string AttachmentFolder(const std::string& name);

// The path an attachment of this name is filed under, or empty when it is
// not filed; an unsafe name is logged once.
std::string AttachmentPath(const Context& ctx, const std::string& fileName);

// Files the attachments of `mail`; false when one could not be written.
// `filed` (may be null) gets the path of each attachment filed.
bool FileAttachments(const Context& ctx, const net::ReceivedMail& mail,
                     std::vector<std::string>* filed = nullptr);

}  // namespace intake
