/*
 * Checks the host key fingerprint and file name rules as plain functions, with no server or
 * connection. Blob turns the base64 of a public key line into the raw bytes that are hashed, and
 * the tests are tables of input and expected result.
 */
#include "net/sftp_client.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace {

// The key blob of a public key line's base64 field.
std::string Blob(const std::string& base64) {
  // Sized generously: decoding yields three bytes for every four characters. The second key has
  // 140 characters with one '=', so it decodes to 105 bytes, and dropping one leaves the 104 of
  // the blob.
  std::string bytes(base64.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(base64.data()),
                                static_cast<int>(base64.size()));
  bytes.resize(static_cast<size_t>(n));
  // EVP_DecodeBlock keeps a zero byte for each '=' of padding.
  for (size_t i = base64.size(); i > 0 && base64[i - 1] == '='; --i) bytes.pop_back();
  return bytes;
}

TEST(SftpHostKey, FingerprintIsTheOneSshKeygenPrints) {
  // Each key with what `ssh-keygen -l -E sha256` printed for it.
  const std::pair<const char*, const char*> cases[] = {
      {"AAAAC3NzaC1lZDI1NTE5AAAAIBBdocwewdIGRJgkxlF10QmrL0ezXlydRzfniYvK/mHP",
       "SHA256:yeHlviALvz/t5sbexfNV2Ag+PLBw/OTFHrt4Uv4XKXw"},
      {"AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBH5b+rUDJ3TwKuaZqxi9ut+0cW8RF0IXJABB4u"
       "ZL7MNgmmTmW+7iZwJamtk6VHgw4+zHLnsUEkVVfAxNmAxG0p8=",
       "SHA256:RmUPHa9xuq3y2RQDUq24v2r1Cg49JMwVP1E/6MOuJwU"},
  };
  for (const auto& [key, fingerprint] : cases)
    EXPECT_EQ(net::Sha256Fingerprint(Blob(key)), fingerprint) << key;
}

TEST(SftpHostKey, ConfiguredFingerprintMatchesAsWritten) {
  // In the unpadded form Sha256Fingerprint returns; only the configured side varies.
  const std::string shown = "SHA256:yeHlviALvz/t5sbexfNV2Ag+PLBw/OTFHrt4Uv4XKXw";
  const std::pair<const char*, bool> cases[] = {
      {"SHA256:yeHlviALvz/t5sbexfNV2Ag+PLBw/OTFHrt4Uv4XKXw", true},
      {"yeHlviALvz/t5sbexfNV2Ag+PLBw/OTFHrt4Uv4XKXw", true},          // without the prefix
      {"SHA256:yeHlviALvz/t5sbexfNV2Ag+PLBw/OTFHrt4Uv4XKXw=", true},  // padded
      {"SHA256:yeHlviALvz/t5sbexfNV2Ag+PLBw/OTFHrt4Uv4XKXw ", true},  // a blank after it
      {"SHA256:YEHLVIALVZ/T5SBEXFNV2AG+PLBW/OTFHRT4UV4XKXW", false},  // base64 is case-sensitive
      {"SHA256:yeHlviALvz/t5sbexfNV2Ag+PLBw/OTFHrt4Uv4XKX", false},   // one character short
      {"MD5:16:27:ac:a5:76:28:2d:36:63:1b:56:4d:eb:df:a6:48", false},
      {"", false},
  };
  for (const auto& [configured, same] : cases)
    EXPECT_EQ(net::SameFingerprint(configured, shown), same) << configured;
  // A prefix without a digest must not match a server whose fingerprint is empty.
  EXPECT_FALSE(net::SameFingerprint("SHA256:", ""));
}

TEST(SftpNames, OnlyASingleSegmentIsAFileName) {
  // Holds std::string rather than const char*, since the last case has a NUL inside that a C
  // string would end at, leaving the valid name "a".
  const std::pair<std::string, bool> cases[] = {
      {"P1_Sample_S1.xml", true},
      {"a b.xml", true},
      {"line\nbreak.xml", true},
      {"../secret", false},
      {"Uploads/x.xml", false},
      {"..", false},
      {".", false},
      {"", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& [name, usable] : cases) EXPECT_EQ(net::UsableSftpName(name), usable) << name;
}

}  // namespace
