// What one conversion run reads: a snapshot of the window's values, and the system's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/regional.h"

namespace quorvel {

// The window offers the first three; mbox and html are the batch converter's.
enum class TConvertType { ctMail = 0, ctNifty = 1, ctRemoveSecurity = 2, ctMbox = 3, ctHtml = 4 };

struct TConvertOptions {
  std::string SrcFile;
  std::string DstFile;
  std::optional<TConvertType> ConvertType;  // none: the normalised, sorted log
  bool AddURL = false;
  bool AdjustTitle = false;
  std::string ForumID;  // in the log's code page
  std::string Total;    // in the log's code page, possibly empty
  bool OpenOutput = false;
  std::string ProgramFile;
  // The code page the file is written in; none: the log's own. mbox is always UTF-8.
  std::optional<CodePageId> OutputEncoding;
  // The web archive's name (UTF-8; empty: the log's file name), the address it is served at
  // (an http(s) URL ending in "/"; empty: no feed and no sitemap), and whether its pages ask
  // search engines not to index them.
  std::string SiteTitle;
  std::string BaseURL;
  bool NoIndex = false;
  // The posts to show as deleted (mbox and html), sorted, each once; none: no hide list given.
  std::optional<std::vector<std::int32_t>> HiddenPosts;

  // Taken from the system rather than from the window.
  CodePageId CodePage = CodePageId::Cp932;
  RegionalSeparators Separators;
  std::string CollationLocale;  // ICU locale id; empty for the root collation
  // The standard-time bias of the time zone in minutes, UTC = local time + bias (Japan: -540),
  // as TimeZoneBias() read it once at start: every post time is shown moved by it.
  int TimeZoneBias = 0;
  unsigned WorkerThreads = 0;   // threads of the passes; 0 lets the list's length decide
};

}  // namespace quorvel
