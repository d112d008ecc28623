// Where received files go in the store, and which outside names may become
// part of a path at all.
#pragma once

#include <string>

#include "intake/context.h"
#include "net/mime.h"

namespace intake {

// Empty, "." or "..", or holding '/', a backslash or a control character:
// such a name could leave its folder or confuse the tools that read it.
bool IsUnsafeName(const std::string& name);

// The folder under the store root an attachment of this name is filed in
// (with leading and trailing '/'), or empty when the service does not file
// it. The extension is looked for anywhere in the upper-cased name; the
// record prefixes case-sensitively, in a fixed order.
std::string AttachmentFolder(const std::string& name);

// The path an attachment of this name is filed under, or empty when it is
// not filed; an unsafe name is logged once.
std::string AttachmentPath(const Context& ctx, const std::string& fileName);

// Files the attachments of `mail`; false when one could not be written.
bool FileAttachments(const Context& ctx, const net::ReceivedMail& mail);

}  // namespace intake
