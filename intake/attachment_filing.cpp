/*
 * Turns the outside name of a mail attachment into a path in the store and writes the bytes there.
 * FileAttachments asks AttachmentPath about each attachment in turn; that picks a folder from the
 * name, refuses unsafe names and lets StoreName replace a name the store cannot hold. An empty
 * path means "not filed" and is no failure, so the loop just moves on. A failed write ends the
 * loop with false, and attachments written before it stay on disk and in `filed`.
 */
#include "intake/attachment_filing.h"

#include "datafolder/problem_kinds.h"
#include "datafolder/store_layout.h"
#include "platform/digest.h"
#include "platform/file_system.h"
#include "platform/strings.h"

namespace intake {

bool IsUnsafeName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return true;
  for (char c : name) {
    // Plain char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and count as
    // below 32. As unsigned it is 195 and passes.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 32 || u == 127) return true;
  }
  return false;
}

std::string StoreNameProblem(const std::string& name) {
  if (name.size() > kMaxStoreNameBytes)
    return "is " + std::to_string(name.size()) +
           " bytes long, more than a file name in the store " + "may be (" +
           std::to_string(kMaxStoreNameBytes) + ")";
  if (name.rfind(platform::kTemporaryPrefix, 0) == 0)
    return std::string("begins with ") + platform::kTemporaryPrefix +
           ", the prefix of the service's temporary files";
  return {};
}

std::string SubstituteName(const std::string& name) {
  constexpr size_t kLongestExtension = 16;  // with its "."
  const size_t dot = name.rfind('.');
  // For "a.xml" the dot is at 1 and 5 - 1 = 4 bytes are kept. A dot at 0 starts a hidden name, not
  // an extension. With 64 hex digits and at most 16 bytes of extension, a substitute has at most
  // 80 bytes, well under the limit.
  const std::string extension =
      dot != std::string::npos && dot > 0 && name.size() - dot <= kLongestExtension
          ? name.substr(dot)
          : "";
  return platform::Sha256Hex(name) + extension;
}

std::string StoreName(const Context& ctx, const std::string& category, const std::string& folder,
                      const std::string& name) {
  const std::string why = StoreNameProblem(name);
  if (why.empty()) return name;
  std::string substitute = SubstituteName(name);
  ctx.log.ReportProblem(
      category, datafolder::problem::kSubstituteName.Key(folder + substitute),
      "The name \"" + name + "\" " + why + "; the file is stored as " + folder + substitute);
  return substitute;
}

std::string AttachmentFolder(const std::string& name) {
  const std::string upper = platform::Upper(name);
  // Tested before ".PDF", so "coa.xml.pdf" goes to the lab results. Among the record prefixes the
  // first hit wins wherever it stands: "Project_P1_Sample_3.xml" is a sample.
  if (platform::Contains(upper, ".XML")) {
    if (platform::Contains(name, "Sample_")) return datafolder::kSampleUploads;
    if (platform::Contains(name, "Station_")) return datafolder::kStationUploads;
    if (platform::Contains(name, "Project_")) return datafolder::kProjectUploads;
    if (platform::Contains(name, "Borehole_")) return datafolder::kBoreholeUploads;
    return datafolder::kLabResultUploads;
  }
  if (platform::Contains(upper, ".PDF")) return datafolder::kCertificatesFolder;
  return {};
}

std::string AttachmentPath(const Context& ctx, const std::string& fileName) {
  const std::string folder = AttachmentFolder(fileName);
  // Asked before the safety test, so an unsafe name that would not be filed anyway leaves no log
  // entry.
  if (folder.empty()) return {};
  if (IsUnsafeName(fileName)) {
    ctx.log.ReportProblem(
        "pop", datafolder::problem::kUnsafeAttachment.Key(fileName),
        "Attachment name \"" + fileName + "\" is unsafe; the attachment was not filed");
    return {};
  }
  return ctx.prefs.DatastoreDir + folder +
         StoreName(ctx, "pop", ctx.prefs.DatastoreDir + folder, fileName);
}

bool FileAttachments(const Context& ctx, const net::ReceivedMail& mail,
                     std::vector<std::string>* filed) {
  for (const net::MailAttachment& attachment : mail.attachments) {
    const std::string path = AttachmentPath(ctx, attachment.fileName);
    if (path.empty()) continue;
    // Whole at once; on disk with the rest of the session before the
    // message is deleted on its server.
    auto write = [&] {
      return ctx.files.WriteFileAtomic(path, attachment.bytes, platform::NewFileMode::Shared,
                                       platform::Durability::Later);
    };
    std::string failure;
    platform::Status s = write();
    if (!s.ok()) {
      // The certificates folder is not part of a fresh store, and a person
      // may have removed an upload folder: made when a file needs it, and a
      // folder that cannot be is named as the reason.
      const std::string folder = path.substr(0, path.find_last_of('/') + 1);
      // Reached after any failed first write, whatever its reason. The new status replaces the old
      // one, and the write is tried once more at most.
      s = ctx.files.CreateFolders(folder);
      if (!s.ok()) {
        failure = "cannot create the folder " + folder + ": " + s.reason();
      } else {
        // The product's programs remove what they imported from it.
        ctx.files.SetMode(folder, 0770);
        s = write();
      }
    }
    // A folder failure has already set the text and must keep it; this line covers only a second
    // write that failed.
    if (failure.empty() && !s.ok()) failure = s.reason();
    const std::string key = datafolder::problem::kAttachmentWrite.Key(path);
    if (!failure.empty()) {
      // A report whose files never reached the disk must not be deleted.
      ctx.log.ReportProblem("error", key,
                            "Attachment " + path + " of the message \"" + mail.subject +
                                "\" from " + mail.from + " could not be written (" + failure +
                                "); the message stays on the server");
      return false;
    }
    // Uses the same key as the report above, built from the path, so a later success on that path
    // ends the problem.
    ctx.log.ClearProblem(key);
    if (filed) filed->push_back(path);
  }
  return true;
}

}  // namespace intake
