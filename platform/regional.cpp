#include "platform/regional.h"

#include <langinfo.h>
#include <time.h>

#include <string>
#include <vector>

namespace quorvel {

namespace {

enum class PieceKind { Text, Number, OtherField };

struct Piece {
  PieceKind kind;
  std::string text;  // for Text only
};

// The fields a separator stands between: the numbers of a date and of a time. Names (%a, %b),
// AM/PM (%p) and zones (%Z) are fields too, but nothing separates them from a number.
bool IsNumberField(char conversion) {
  switch (conversion) {
    case 'd': case 'e': case 'm': case 'y': case 'Y': case 'C': case 'g': case 'G':
    case 'H': case 'I': case 'k': case 'l': case 'M': case 'S':
      return true;
    default:
      return false;
  }
}

std::string_view Expansion(char conversion) {
  switch (conversion) {
    case 'D': return "%m/%d/%y";
    case 'F': return "%Y-%m-%d";
    case 'T': return "%H:%M:%S";
    case 'R': return "%H:%M";
    case 'r': return "%I:%M:%S %p";
    default: return {};
  }
}

void AddText(std::vector<Piece>& pieces, std::string_view text) {
  if (pieces.empty() || pieces.back().kind != PieceKind::Text)
    pieces.push_back({PieceKind::Text, {}});
  pieces.back().text.append(text);
}

void Tokenise(std::string_view format, std::vector<Piece>& pieces) {
  std::size_t pos = 0;
  while (pos < format.size()) {
    if (format[pos] != '%') {
      AddText(pieces, format.substr(pos, 1));
      ++pos;
      continue;
    }
    // "%", then flags, a width and an E or O modifier, all part of the one field.
    std::size_t p = pos + 1;
    while (p < format.size() && std::string_view("_-0^#").find(format[p]) != std::string_view::npos)
      ++p;
    while (p < format.size() && format[p] >= '0' && format[p] <= '9') ++p;
    if (p < format.size() && (format[p] == 'E' || format[p] == 'O')) ++p;
    if (p >= format.size()) {  // an unfinished field is only text
      AddText(pieces, format.substr(pos));
      return;
    }
    const char conversion = format[p];
    pos = p + 1;
    if (conversion == '%') {
      AddText(pieces, "%");
    } else if (conversion == 'n') {
      AddText(pieces, "\n");
    } else if (conversion == 't') {
      AddText(pieces, "\t");
    } else if (std::string_view expansion = Expansion(conversion); !expansion.empty()) {
      Tokenise(expansion, pieces);
    } else {
      pieces.push_back({IsNumberField(conversion) ? PieceKind::Number : PieceKind::OtherField, {}});
    }
  }
}

// The one byte between the first two number fields, or `fallback`.
char SeparatorOf(std::string_view format, char fallback) {
  std::vector<Piece> pieces;
  Tokenise(format, pieces);
  std::size_t i = 0;
  while (i < pieces.size() && pieces[i].kind != PieceKind::Number) ++i;
  if (i + 2 >= pieces.size()) return fallback;
  const Piece& between = pieces[i + 1];
  const Piece& after = pieces[i + 2];
  if (between.kind != PieceKind::Text || after.kind != PieceKind::Number) return fallback;
  return between.text.size() == 1 ? between.text[0] : fallback;
}

}  // namespace

RegionalSeparators SeparatorsFromFormats(std::string_view dateFormat,
                                         std::string_view timeFormat) {
  RegionalSeparators separators;
  separators.Date = SeparatorOf(dateFormat, separators.Date);
  separators.Time = SeparatorOf(timeFormat, separators.Time);
  return separators;
}

RegionalSeparators CurrentSeparators() {
  const char* dateFormat = nl_langinfo(D_FMT);
  const char* timeFormat = nl_langinfo(T_FMT);
  return SeparatorsFromFormats(dateFormat ? dateFormat : "", timeFormat ? timeFormat : "");
}

int TimeZoneBias() {
  tzset();
  // `timezone` is the standard-time offset in seconds west of UTC, whatever the daylight saving.
  return static_cast<int>(timezone / 60);
}

}  // namespace quorvel
