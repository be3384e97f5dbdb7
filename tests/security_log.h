// The log lines of security removal that name a line that may still hold a secret, written out
// here so that tests of the pass, the run and the converter compare against one spelling.
#pragma once

#include <string>

namespace quorvel::test {

inline std::string LeftAsIs(int line) {
  return "  " + std::to_string(line) +
         " 行目は発言ではないため、パスワードとＩＰアドレスを除去していません";
}

inline std::string SeparatorInACharacter(int line) {
  return "  " + std::to_string(line) +
         " 行目は区切りの <> が全角文字の一部とみなされたため、"
         "パスワードとＩＰアドレスが残っているおそれがあります";
}

inline std::string MoreThanSixteenFields(int line) {
  return "  " + std::to_string(line) +
         " 行目は項目が 16 個より多いため、パスワードとＩＰアドレスが残っているおそれがあります";
}

inline std::string MoreLinesToLookAt(int count) {
  return "  ほかに " + std::to_string(count) +
         " 行、パスワードとＩＰアドレスが残っているおそれのある行があります";
}

inline std::string NulIn(int line) {
  return "  " + std::to_string(line) + " 行目に NUL 文字がありますが、その後ろも変換しています";
}

}  // namespace quorvel::test
