#include "archive/site_writer.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "archive/pages.h"
#include "archive/search_index.h"
#include "archive/site_assets.h"
#include "archive/thread_tree.h"
#include "convert/errors.h"
#include "convert/ordered_posts.h"
#include "convert/parallel.h"
#include "convert/transcoder.h"
#include "platform/site_folder.h"

namespace quorvel::archive {

namespace {

// The last name of a path, for the archive's title.
std::string LastName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HoldsOurMarker(const std::string& folder) {
  return FileStartsWith(folder + "/" + std::string(kMarkerName),
                        kMarkerText.substr(0, kMarkerText.find('\n') + 1));
}

void Put(const std::string& path, std::string_view bytes) {
  int error = 0;
  switch (WriteNewFile(path, bytes, error)) {
    case NewFileResult::Written: return;
    case NewFileResult::NotCreated: throw FileCreateError(path);
    case NewFileResult::NotStored: throw StreamWriteError(path, error);
  }
}

void MakeFolderOrThrow(const std::string& path) {
  if (!MakeFolder(path)) throw FileCreateError(path);
}

// A post's texts, from the log's code page into UTF-8.
class PostShower {
 public:
  PostShower(const OrderedPosts& posts, const SiteInfo& site, CodePageId codePage)
      : posts_(posts), site_(site), toUtf8_(codePage, CodePageId::Utf8) {}

  // `withBody` false leaves the body empty, for pages that list posts; `withTime` false the
  // time, for the search index's keys.
  void Show(std::uint32_t index, ShownPost& shown, bool withBody = true, bool withTime = true) {
    posts_.Read(index, entry_, fields_);
    const PostKey& key = posts_.Key(index);
    shown.Key = &key;
    Convert(shown.Name, entry_.Name);
    Convert(shown.Subject, entry_.Subject);
    Convert(shown.Body, withBody ? std::string_view(entry_.Body) : std::string_view());
    // The poster's addresses only when asked for; passwords and IP addresses are never read.
    Convert(shown.EMail, site_.AddURL ? entry_.EMail : std::string_view());
    Convert(shown.URL, site_.AddURL ? entry_.URL : std::string_view());
    if (withTime) shown.Time = ShownTime(key.PostTime, site_.Separators);
  }

 private:
  void Convert(std::string& out, std::string_view text) {
    out.clear();
    toUtf8_.Append(out, text);
  }

  const OrderedPosts& posts_;
  const SiteInfo& site_;
  Transcoder toUtf8_;
  TPostEntry entry_;
  TLogRecord fields_;
};

// The lists of the search index are held for the keys of about this many posts at a time: a
// larger log's keys are read in several bands. The workers' lists of a window of posts are
// joined to the band's before the next window is read.
constexpr std::size_t kPostsPerKeyBand = 262144;
constexpr std::size_t kPostsPerKeyWindow = 32768;

class ArchiveWriter final : public PostsWriter {
 public:
  explicit ArchiveWriter(const TConvertOptions& options) : options_(options) {
    site_.Title = LastName(options.SrcFile);
    site_.AddURL = options.AddURL;
    site_.Separators = options.Separators;
  }

  bool DestinationPasses(const TConvertOptions& options, RunHost& host) override {
    const std::string& destination = options.DstFile;
    const PathKind kind = PathKindOf(destination);
    if (kind == PathKind::Missing) return true;
    if (kind != PathKind::Folder || !HoldsOurMarker(destination)) {
      host.ShowError("変換先 " + destination +
                         " はこのプログラムが書いたウェブ書庫ではないため、置き換えません",
                     FocusTarget::Destination);
      return false;
    }
    // The new archive is made beside it, on the parent folder's file system, and could not be
    // put in its place: refused before anything is written.
    if (IsMountPoint(destination)) {
      host.ShowError("変換先 " + destination +
                         " はマウントポイントで、新しいフォルダと入れ替えられないため、置き換えません",
                     FocusTarget::Destination);
      return false;
    }
    // The old archive goes once the new one is in place: a log kept in it would go with it.
    if (IsInsideFolder(options.SrcFile, destination)) {
      host.ShowError("変換元ファイルが変換先のフォルダの中にあります", FocusTarget::Source);
      return false;
    }
    replacing_ = true;
    return true;
  }

  void Write(const OrderedPosts& posts, RunHost& host) override {
    host.SetStatus("ウェブ書庫を書いています...");
    const ThreadTree tree = BuildThreadTree(posts.Keys());
    const unsigned workers = WorkerCount(posts.Count(), options_.WorkerThreads);
    RemoveFoldersOfKilledRuns(host, workers);
    const std::string staged = MakeFolderBeside(options_.DstFile);
    if (staged.empty()) throw FileCreateError(options_.DstFile);
    // Held until the run ends: a later run sees the folder of a live run locked.
    FolderLock stagedLock, oldLock;
    try {
      // Locked and marked before anything else is written into it, so that what a killed run
      // leaves is known to be ours.
      if (!stagedLock.Take(staged, true)) throw FileCreateError(staged);
      Put(staged + "/" + std::string(kMarkerName), kMarkerText);
      WriteSite(staged, posts, tree);
      // Only an archive that is on disk whole may take the old one's place, so that a power cut
      // cannot leave half a new archive where a whole old one was. A new destination replaces
      // nothing and is spared the wait.
      if (replacing_ && !StoreOnDisk(staged)) throw StreamWriteError(staged, errno);
      // The exchange puts the old archive in the folder beside: it is locked as well while it is
      // removed. Only a run that put it in place and is still ending holds it before.
      if (replacing_) oldLock.Take(options_.DstFile, true);
      if (!PutFolderInPlace(staged, options_.DstFile, replacing_))
        throw FileCreateError(options_.DstFile);
    } catch (...) {
      RemoveArchive(staged, workers);
      throw;
    }
    // The folder beside now holds the old archive.
    if (replacing_) RemoveArchiveSayingWhatStays(staged, workers, host);
  }

 private:
  void WriteSite(const std::string& root, const OrderedPosts& posts, const ThreadTree& tree) {
    for (const char* folder : {"/threads", "/months", "/search"}) MakeFolderOrThrow(root + folder);
    std::vector<std::string> threadFolders;
    for (const Thread& thread : tree.Threads) threadFolders.push_back(ThreadFolder(posts.Key(thread.Root)));
    std::sort(threadFolders.begin(), threadFolders.end());
    threadFolders.erase(std::unique(threadFolders.begin(), threadFolders.end()), threadFolders.end());
    for (const std::string& folder : threadFolders) MakeFolderOrThrow(root + "/threads/" + folder);
    const unsigned workers = WorkerCount(posts.Count(), options_.WorkerThreads);
    IndexContents index;
    index.Posts = posts.Count();
    WriteThreads(root, posts, tree, workers);
    WriteSearchKeys(root, posts, tree, workers, index);
    WriteSearchOrder(root, posts, tree, workers, index);
    Put(root + "/search/index.js", IndexScript(index));

    const std::size_t indexPages =
        std::max<std::size_t>(1, (tree.Threads.size() + kThreadsPerIndexPage - 1) /
                                     kThreadsPerIndexPage);
    // The first posts are read again rather than kept: a board may have a hundred thousand
    // threads.
    ForEachRange(indexPages, workers, [&](std::size_t begin, std::size_t end, unsigned) {
      PostShower shower(posts, site_, options_.CodePage);
      std::vector<ShownPost> firstPosts;
      for (std::size_t page = begin; page < end; ++page) {
        const std::size_t first = page * kThreadsPerIndexPage;
        const std::size_t last = std::min(tree.Threads.size(), first + kThreadsPerIndexPage);
        firstPosts.resize(last - first);
        for (std::size_t place = first; place < last; ++place)
          shower.Show(tree.Threads[place].Root, firstPosts[place - first], false);
        Put(root + "/" + IndexFileName(page),
            IndexPage(site_, tree, posts.Keys(), firstPosts, page, indexPages));
      }
    });

    WriteMonths(root, posts, tree, workers);
    Put(root + "/search.html", SearchPage(site_));
    for (const SiteAsset& asset : SiteAssets()) Put(root + "/" + std::string(asset.Name), asset.Bytes);
  }

  void WriteThreads(const std::string& root, const OrderedPosts& posts, const ThreadTree& tree,
                    unsigned workers) {
    ForEachRange(tree.Threads.size(), workers, [&](std::size_t begin, std::size_t end, unsigned) {
      PostShower shower(posts, site_, options_.CodePage);
      std::vector<ShownPost> shown;
      for (std::size_t place = begin; place < end; ++place) {
        const Thread& thread = tree.Threads[place];
        shown.resize(thread.End - thread.Begin);
        for (std::size_t k = 0; k < shown.size(); ++k)
          shower.Show(tree.Order[thread.Begin + k].Post, shown[k]);
        Put(root + "/threads/" + ThreadPath(posts.Key(thread.Root)),
            ThreadPage(site_, tree, posts.Keys(), place, shown));
      }
    });
  }

  static std::string ThreadPathOf(const OrderedPosts& posts, const ThreadTree& tree,
                                  std::size_t id) {
    return ThreadPath(posts.Key(tree.Threads[tree.ThreadOf[id]].Root));
  }

  // The keys of the search index, a band of them at a time, the posts a window at a time: the
  // workers read the texts of a window's posts side by side, their lists are joined to the
  // band's, and the band's files written. The first band's reading also writes the text chunks.
  void WriteSearchKeys(const std::string& root, const OrderedPosts& posts, const ThreadTree& tree,
                       unsigned workers, IndexContents& index) {
    const std::size_t count = posts.Count();
    // A power of two, for the workers to tell a band's keys quickly.
    std::uint32_t bands = 1;
    while (bands * kPostsPerKeyBand < count) bands *= 2;
    const std::size_t chunks = (count + kPostsPerTextChunk - 1) / kPostsPerTextChunk;
    constexpr std::size_t kWindow = kPostsPerKeyWindow / kPostsPerTextChunk;
    for (std::uint32_t band = 0; band < bands; ++band) {
      KeyBand lists(band, bands, WorkerCount(count, options_.WorkerThreads));
      for (std::size_t window = 0; window < chunks; window += kWindow) {
        const std::size_t windowEnd = std::min(chunks, window + kWindow);
        const unsigned parts = WorkerCount((windowEnd - window) * kPostsPerTextChunk,
                                           options_.WorkerThreads);
        std::vector<KeyLists> built(parts, lists.Builder());
        const auto read = [&](std::size_t begin, std::size_t end, unsigned part) {
          PostShower shower(posts, site_, options_.CodePage);
          ShownPost shown;
          std::u32string text;
          std::string scratch;
          for (std::size_t chunk = window + begin; chunk < window + end; ++chunk) {
            TextsScript texts;
            const std::size_t last = std::min(count, (chunk + 1) * kPostsPerTextChunk);
            for (std::size_t id = chunk * kPostsPerTextChunk; id < last; ++id) {
              shower.Show(id, shown, true, band == 0);
              text.clear();
              AppendSearchText(text, shown, scratch);
              built[part].Add(static_cast<std::uint32_t>(id), text);
              if (band == 0)
                texts.Add(static_cast<std::uint32_t>(id), ThreadPathOf(posts, tree, id), shown);
            }
            if (band == 0)
              Put(root + "/search/" + TextChunkName(chunk) + ".js", texts.Chunk(chunk));
          }
          built[part].Flush();
        };
        ForEachRange(windowEnd - window, parts, read);
        const auto join = [&](std::size_t begin, std::size_t end, unsigned) {
          for (std::size_t share = begin; share < end; ++share)
            lists.Join(built, static_cast<std::uint32_t>(share));
        };
        ForEachRange(lists.Shares(), lists.Shares(), join);
      }
      if (band == 0) {
        index.Groups = lists.GroupsFor(bands);
        index.Listed = lists.Listed();
      }
      const KeyBand::Files files = lists.Place(index.Groups, index.Named);
      ForEachRange(files.Names.size(), workers, [&](std::size_t begin, std::size_t end, unsigned) {
        for (std::size_t k = begin; k < end; ++k)
          Put(root + "/search/" + files.Names[k] + ".js", lists.Script(files, k));
      });
    }
  }

  // The posts in the index's order: the front with its texts, then the rest by id; and the
  // thread of every post by id.
  void WriteSearchOrder(const std::string& root, const OrderedPosts& posts, const ThreadTree& tree,
                        unsigned workers, IndexContents& index) {
    const std::size_t count = posts.Count();
    std::vector<std::uint32_t> order;
    order.reserve(count);
    std::vector<PostThread> threads(count);
    for (const Thread& thread : tree.Threads) {
      for (std::size_t k = thread.Begin; k < thread.End; ++k) {
        const std::uint32_t id = tree.Order[k].Post;
        order.push_back(id);
        threads[id] = {thread.Root, static_cast<std::uint32_t>(k - thread.Begin), thread.LastTime,
                       tree.Parent[thread.Root] != kNoPost};
      }
    }
    const std::size_t front = std::min(count, kFrontParts * kFrontPartPosts);
    index.FrontParts = (front + kFrontPartPosts - 1) / kFrontPartPosts;
    index.OrderParts = (count - front + kOrderPartPosts - 1) / kOrderPartPosts;
    const std::size_t threadChunks = (count + kPostsPerThreadsChunk - 1) / kPostsPerThreadsChunk;
    // Front parts, order parts and threads chunks, one numbering for the workers.
    const std::size_t jobs = index.FrontParts + index.OrderParts + threadChunks;
    ForEachRange(jobs, workers, [&](std::size_t begin, std::size_t end, unsigned) {
      PostShower shower(posts, site_, options_.CodePage);
      ShownPost shown;
      for (std::size_t job = begin; job < end; ++job) {
        if (job < index.FrontParts) {
          TextsScript texts;
          const std::size_t last = std::min(front, (job + 1) * kFrontPartPosts);
          for (std::size_t k = job * kFrontPartPosts; k < last; ++k) {
            shower.Show(order[k], shown);
            texts.Add(order[k], ThreadPathOf(posts, tree, order[k]), shown);
          }
          Put(root + "/search/f" + std::to_string(job) + ".js", texts.Front(job));
        } else if (job < index.FrontParts + index.OrderParts) {
          const std::size_t part = job - index.FrontParts;
          const std::size_t first = front + part * kOrderPartPosts;
          const std::size_t last = std::min(count, first + kOrderPartPosts);
          const std::vector<std::uint32_t> ids(order.begin() + static_cast<std::ptrdiff_t>(first),
                                               order.begin() + static_cast<std::ptrdiff_t>(last));
          Put(root + "/search/o" + std::to_string(part) + ".js", OrderScript(part, ids));
        } else {
          const std::size_t chunk = job - index.FrontParts - index.OrderParts;
          const std::size_t first = chunk * kPostsPerThreadsChunk;
          const std::size_t last = std::min(count, first + kPostsPerThreadsChunk);
          const std::vector<PostThread> part(threads.begin() + static_cast<std::ptrdiff_t>(first),
                                             threads.begin() + static_cast<std::ptrdiff_t>(last));
          Put(root + "/search/m" + std::to_string(chunk) + ".js",
              ThreadsScript(chunk, static_cast<std::uint32_t>(first), part));
        }
      }
    });
  }

  // What killed runs left beside the destination: folders that hold our marker and that no
  // live run holds locked. Anything else named so (no marker, a link, a file, another file
  // system) is not ours and stays.
  void RemoveFoldersOfKilledRuns(RunHost& host, unsigned workers) {
    for (const std::string& path : PathsNamedAsBeside(options_.DstFile)) {
      FolderLock lock;
      if (lock.Take(path, false) && !IsMountPoint(path) && HoldsOurMarker(path))
        RemoveArchiveSayingWhatStays(path, workers, host);
    }
  }

  // Only another file system mounted inside keeps some of it.
  static void RemoveArchiveSayingWhatStays(const std::string& folder, unsigned workers,
                                           RunHost& host) {
    if (!RemoveArchive(folder, workers))
      host.AddLogEntry("  古いウェブ書庫の中に別のファイルシステムがマウントされていたため、" +
                       folder + " に残しています");
  }

  // Removes an archive's folder, its marker last, so that a run killed meanwhile leaves a folder
  // that is still known to be ours. Its folders of threads are removed side by side: a file
  // system removes the files of one folder one at a time. A link in threads' place goes as a
  // link: listing through it would remove what it names. False when something of it stays.
  static bool RemoveArchive(const std::string& folder, unsigned workers) {
    if (IsMountPoint(folder)) return false;
    const std::string threads = folder + "/threads";
    const std::vector<std::string> folders =
        PathKindOf(threads) == PathKind::Folder ? FolderEntries(threads) : std::vector<std::string>();
    ForEachRange(folders.size(), workers, [&](std::size_t begin, std::size_t end, unsigned) {
      for (std::size_t k = begin; k < end; ++k) RemoveTree(threads + "/" + folders[k]);
    });
    for (const std::string& name : FolderEntries(folder))
      if (name != kMarkerName) RemoveTree(folder + "/" + name);
    RemoveTree(folder);
    return PathKindOf(folder) == PathKind::Missing;
  }

  void WriteMonths(const std::string& root, const OrderedPosts& posts, const ThreadTree& tree,
                   unsigned workers) {
    const std::vector<PostKey>& keys = posts.Keys();
    std::vector<std::uint32_t> byTime(keys.size());
    for (std::uint32_t i = 0; i < byTime.size(); ++i) byTime[i] = i;
    std::stable_sort(byTime.begin(), byTime.end(), [&](std::uint32_t a, std::uint32_t b) {
      return keys[a].PostTime < keys[b].PostTime;
    });
    struct Month {
      MonthCount count;
      std::size_t begin = 0;
    };
    std::vector<Month> months;
    for (std::size_t k = 0; k < byTime.size(); ++k) {
      std::string month = MonthOf(keys[byTime[k]].PostTime);
      if (months.empty() || months.back().count.Month != month)
        months.push_back({{std::move(month), 0}, k});
      ++months.back().count.Posts;
    }
    struct Page {
      std::size_t month = 0;
      MonthPagePlace place;
    };
    std::vector<Page> pages;
    for (std::size_t m = 0; m < months.size(); ++m) {
      const std::size_t count = months[m].count.Posts;
      const std::size_t pageCount = (count + kPostsPerMonthPage - 1) / kPostsPerMonthPage;
      for (std::size_t page = 0; page < pageCount; ++page) {
        const std::size_t first = page * kPostsPerMonthPage;
        pages.push_back({m, {months[m].count.Month, page, pageCount, first,
                             std::min(kPostsPerMonthPage, count - first)}});
      }
    }
    ForEachRange(pages.size(), workers, [&](std::size_t begin, std::size_t end, unsigned) {
      PostShower shower(posts, site_, options_.CodePage);
      ShownPost shown;
      std::string text;
      for (std::size_t p = begin; p < end; ++p) {
        const Page& page = pages[p];
        const std::size_t m = page.month;
        text.clear();
        AppendMonthPageStart(
            text, site_, page.place,
            m > 0 ? std::string_view(months[m - 1].count.Month) : std::string_view(),
            m + 1 < months.size() ? std::string_view(months[m + 1].count.Month)
                                  : std::string_view());
        for (std::size_t k = 0; k < page.place.Posts; ++k) {
          const std::uint32_t index = byTime[months[m].begin + page.place.First + k];
          shower.Show(index, shown, false);
          const PostKey& first = keys[tree.Threads[tree.ThreadOf[index]].Root];
          AppendMonthRow(text, shown,
                         "../threads/" + ThreadPath(first) + "#" + PostAnchor(keys[index]));
        }
        AppendMonthPageEnd(text, page.place);
        Put(root + "/months/" + MonthFileName(page.place.Month, page.place.Page), text);
      }
    });
    std::vector<MonthCount> counts;
    for (const Month& month : months) counts.push_back(month.count);
    Put(root + "/months.html", MonthsPage(site_, counts));
  }

  const TConvertOptions& options_;
  SiteInfo site_;
  bool replacing_ = false;
};

}  // namespace

RunOutcome ConvertToArchive(const TConvertOptions& options, RunHost& host,
                            ResultOpener& opener) {
  ArchiveWriter writer(options);
  const RunOutcome outcome = ConvertRunToWriter(options, host, writer);
  if (outcome == RunOutcome::Converted && options.OpenOutput) {
    TConvertOptions opened = options;
    opened.DstFile = options.DstFile + "/index.html";
    OpenResult(opened, opener);
  }
  return outcome;
}

}  // namespace quorvel::archive
