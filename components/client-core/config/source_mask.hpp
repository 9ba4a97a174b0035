#pragma once

// What the YAML source view does to a text before it cuts a page: the
// runtime view's block sequences are indented under their keys, and
// credentials are masked. Masking replaces every value of a sensitive key
// (passwords, tokens, keys, addresses, headers, cookies, ...) by the mark
// "\"[redacted]\"", or, when the client asked to see credentials, only the
// occurrences of the controller secret. Line breaks inside a replaced range
// are kept, so every line keeps its number.
//
// Each function returns no change (the caller keeps its text), a new text, or
// an error. A text that cannot be masked safely is never handed back
// unmasked: the error ends the request.
//
// The event parser's marks are byte offsets into the unchanged text, so
// masking is one pass over the events and one output pass, without copies of
// the text in between.

#include <optional>
#include <string_view>

#include "client-core/config/source_view.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::core {

// The mark every masked value is replaced by (12 bytes, quotes included).
inline constexpr std::string_view kRedactionMark = "\"[redacted]\"";

// A key naming a credential: ASCII lower-cased and "-" read as "_", it equals,
// or ends with "_" followed by, "password", "secret", "token", "uuid",
// "private_key", "ip_reputation_key", "authorization", "auth", "psk",
// "preshared_key" or "api_key".
bool is_sensitive_key(std::string_view key);

// is_sensitive_key, and also the keys whose values carry credentials in the
// source view: "url", "user", "source", "cookie", "header", "headers",
// "username", "authentication". A key that is not UTF-8 is not sensitive.
bool is_sensitive_source_key(std::string_view key);

// With `reveal`, redact_secret_occurrences; otherwise mask_credentials.
Result<std::optional<SourceText>> mask_source(std::string_view text, std::string_view secret,
                                              bool reveal, const SourceCancel& cancel);

// Every non-overlapping occurrence of `secret`, left to right, replaced by
// the mark; no change when the secret is empty or absent.
Result<std::optional<SourceText>> redact_secret_occurrences(std::string_view text,
                                                            std::string_view secret,
                                                            const SourceCancel& cancel);

// Every value of a sensitive key (and every anchored node a masked alias
// refers to) and every occurrence of `secret` replaced by the mark.
// "无法安全遮盖此 YAML 源码" when the text does not read as YAML (the reader's
// error, with its position, as cause) or a range would split a character;
// "无法安全遮盖含复杂键的 YAML 源码" for a mapping key that is a collection.
Result<std::optional<SourceText>> mask_credentials(std::string_view text, std::string_view secret,
                                                   const SourceCancel& cancel);

// The runtime view: every line of a block sequence whose "-" stands at its
// parent key's indentation moves four spaces to the right (once per such
// enclosing sequence). No change for a text without such sequences, for a
// text that does not read as YAML, or when the result would pass 64 MiB.
Result<std::optional<SourceText>> indent_block_sequences(std::string_view text,
                                                         const SourceCancel& cancel);

}  // namespace vantrell::core
