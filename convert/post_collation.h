// The order of normalised post lines: the user locale's collation of whole lines with letter
// case ignored, "<" and ">" before the digits. Almost every comparison is decided by the
// leading post and parent numbers, which are compared without the collation. The text types
// keep that order, in which 100000 comes before 99999; mbox and the web archive order posts by
// the value of their numbers, posts of one number as the collation orders them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/post_line.h"
#include "platform/code_page.h"
#include "platform/collation.h"

namespace quorvel {

// The answer that the leading "number<>number<>" of two lines gives, when it decides the
// collation order; nothing when only the full comparison can tell.
std::optional<int> CompareLeadingNumbers(std::string_view a, std::string_view b);

enum class NumberOrder {
  Text,   // the five-digit forms as the collation orders them
  Value,  // the numbers' values; posts of one number as Text orders them
};

class PostLineOrder {
 public:
  PostLineOrder(const std::string& collationLocale, const CodePage& codePage);

  // The full comparison of two lines: negative, 0 or positive.
  int Compare(std::string_view a, std::string_view b) const { return collator_.Compare(a, b); }

  // Sorts ascending; lines that compare equal may come in either order.
  void Sort(std::vector<std::string_view>& lines) const;
  // The same order for normalised posts, by their lines' texts, or by the value of their
  // numbers; the runs of posts with one number are put in order by up to `workerThreads`
  // workers (as in the options).
  void Sort(std::vector<PostLine>& posts, unsigned workerThreads = 0,
            NumberOrder numbers = NumberOrder::Text) const;

 private:
  LocaleCollator collator_;
};

}  // namespace quorvel
