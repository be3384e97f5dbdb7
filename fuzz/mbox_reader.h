// An mbox file read back as a mail program reads it, with its form checked on the way: written
// from RFC 4155, RFC 5322, RFC 2045 and RFC 2047, so that the targets judge the writer's output
// by rules of their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct MboxHeader {
  std::string name;
  std::string value;  // unfolded: the line breaks of the folds taken out, the spaces kept
  std::size_t longestLine = 0;  // of its lines in the file, without the line ends
};

struct MboxMessage {
  std::string_view text;  // in the file: from the "From " line to its last line's LF
  std::string envelope;   // the "From " line without "From "
  std::vector<MboxHeader> headers;
  std::string body;  // the lines with the transfer encoding undone

  // The value of the one field of that name (any case); nullptr when there is none.
  const std::string* Header(std::string_view name) const;
  std::size_t HeaderCount(std::string_view name) const;
};

// Splits the file into its messages: a message begins at every line that begins with "From ",
// and each is followed by one empty line; no body line begins with ">From " either, so mboxo
// and mboxrd readers see the same text. Checks the file (UTF-8, LF only, no NUL),
// each message's header block (printable ASCII, lines of at most 998 characters, folds that hold
// text, the fields a message must have once) and decodes its body by its transfer encoding.
// Returns the first fault found; empty when there is none.
std::string ReadMbox(std::string_view file, std::vector<MboxMessage>& messages);

// The text of an unstructured field (Subject) as a reader shows it: the one space after the
// colon dropped, encoded words decoded. False, with `fault` set, for a malformed encoded word.
bool DecodeUnstructured(std::string_view value, std::string& text, std::string& fault);

// A From field: "phrase <address>" or the address alone. The phrase is atoms, encoded words, a
// quoted string of printable ASCII, or quoted strings one after the other of encoded words and
// quoted pairs (no word right after a pair, none that gives a quote or backslash); the address
// must be a dot-atom "@" dot-atom.
bool DecodeMailbox(std::string_view value, std::string& name, std::string& address,
                   std::string& fault);

bool IsDotAtomText(std::string_view text);
