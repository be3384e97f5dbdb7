#include "archive/site_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/feed.h"
#include "archive/html_references.h"
#include "archive/pages.h"
#include "archive/search_index.h"
#include "archive/search_spill.h"
#include "archive/site_assets.h"
#include "archive/site_names.h"
#include "archive/site_publisher.h"
#include "archive/thread_tree.h"
#include "convert/errors.h"
#include "convert/posts_for_writers.h"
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

// The archive's folders below its own.
constexpr const char* kFolders[] = {"threads", "months", "search"};

bool HoldsOurMarker(const FolderHandle& folder) {
  return FileStartsWith(folder, kMarkerName, kMarkerText.substr(0, kMarkerText.find('\n') + 1));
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
    Convert(shown.Name, entry_.Name, ReferencePlace::Text);
    Convert(shown.Subject, entry_.Subject, ReferencePlace::Text);
    Convert(shown.Body, withBody ? std::string_view(entry_.Body) : std::string_view(),
            ReferencePlace::Text);
    // The poster's addresses only when asked for; passwords and IP addresses are never read.
    // The board wrote them into its links' attributes.
    Convert(shown.EMail, site_.AddURL ? entry_.EMail : std::string_view(),
            ReferencePlace::Attribute);
    Convert(shown.URL, site_.AddURL ? entry_.URL : std::string_view(), ReferencePlace::Attribute);
    if (withTime) shown.Time = ShownTime(key.PostTime, site_);
  }

 private:
  // Into UTF-8, then the character references the board wrote read as its pages showed them
  // (the pages and the search index both take the texts from here).
  void Convert(std::string& out, std::string_view text, ReferencePlace place) {
    out.clear();
    toUtf8_.Append(out, text);
    if (out.find('&') == std::string::npos) return;
    decoded_.clear();
    AppendReferencesDecoded(decoded_, out, place);
    out.swap(decoded_);
  }

  const OrderedPosts& posts_;
  const SiteInfo& site_;
  Transcoder toUtf8_;
  std::string decoded_;
  TPostEntry entry_;
  TLogRecord fields_;
};

// The hash groups of the search index are counted from the lists of the keys of a band, one of
// as many as there are times this many posts.
constexpr std::size_t kPostsPerKeyBand = 262144;
// Each worker spills the lists of its posts (SpilledKeys) every so many posts, at least this
// many or the posts over this many parts, in bands of their keys: about this many posts' keys
// in each band, and at most this many bands.
constexpr std::size_t kLeastPostsPerSpill = 256;
constexpr std::size_t kSpills = 2048;
constexpr std::size_t kPostsPerSpilledBand = 2048;
constexpr std::uint32_t kMostSpilledBands = 4096;

class ArchiveWriter final : public PostsWriter {
 public:
  explicit ArchiveWriter(const TConvertOptions& options) : options_(options) {
    site_.Title = options.SiteTitle.empty() ? LastName(options.SrcFile) : options.SiteTitle;
    site_.BaseURL = options.BaseURL;
    site_.NoIndex = options.NoIndex;
    site_.AddURL = options.AddURL;
    site_.Separators = options.Separators;
    site_.TimeBase = TimeBaseForBias(options.TimeZoneBias);
  }

  bool DestinationPasses(const TConvertOptions& options, RunHost& host) override {
    // From here on every name is looked at and changed relative to the parent folder held
    // open: a parent that cannot be opened fails the run when its new folder cannot be made.
    place_.Open(options.DstFile);
    if (place_.Kind() == PathKind::Missing) return true;
    if (const std::string refusal = WhyNotReplaced(place_.Parent().OpenFolder(place_.Name()));
        !refusal.empty()) {
      host.ShowError(refusal, FocusTarget::Destination);
      return false;
    }
    // What the archive holds and no longer belongs to it goes: a log kept in it would go too.
    if (IsInsideFolder(options.SrcFile, options.DstFile)) {
      host.ShowError("変換元ファイルが変換先のフォルダの中にあります", FocusTarget::Source);
      return false;
    }
    overArchive_ = true;
    return true;
  }

  void Write(const OrderedPosts& posts, RunHost& host) override {
    host.SetStatus("ウェブ書庫を書いています...");
    const ThreadTree tree = BuildThreadTree(posts.Keys());
    const unsigned workers = WorkerCount(posts.Count(), options_.WorkerThreads);
    RemoveFoldersOfKilledRuns(host, workers);
    if (overArchive_)
      Republish(posts, tree, workers, host);
    else
      WriteNew(posts, tree, workers, host);
  }

  std::string ResultFile(const TConvertOptions& options) const override {
    return options.DstFile + "/index.html";
  }

 private:
  // A new archive: written into a new folder beside the destination, put in its place whole.
  void WriteNew(const OrderedPosts& posts, const ThreadTree& tree, unsigned workers,
                RunHost& host) {
    std::string stagedName;
    // Held until the run ends: a later run sees the folder of a live run locked.
    const FolderHandle staged = place_.MakeFolderBeside(stagedName);
    if (!staged.IsOpen()) throw FileCreateError(options_.DstFile);
    try {
      SitePublisher site(staged, place_.PathOf(stagedName), workers);
      // Locked and marked before anything else is written into it, so that what a killed run
      // leaves is known to be ours.
      if (!staged.Lock(true)) throw FileCreateError(place_.PathOf(stagedName));
      site.Put(std::string(kMarkerName), kMarkerText);
      WriteSite(site, posts, tree);
      // Pages read from a log that changed meanwhile are no archive of it.
      if (posts.SourceChanged()) throw FileOpenError(posts.SourcePath());
      PutInPlace(stagedName, staged);
    } catch (...) {
      RemoveOwnFolder(stagedName, staged, workers, host);
      throw;
    }
  }

  // An archive of ours at the destination: its files replaced one by one where their bytes
  // change, in the order of WriteSite's phases, then what no longer belongs removed (see
  // site_publisher.h). Locked for the whole run: a second run over it waits for this one.
  void Republish(const OrderedPosts& posts, const ThreadTree& tree, unsigned workers,
                 RunHost& host) {
    const FolderHandle archive = LockedOldArchive();
    SitePublisher site(place_.Parent(), place_.Name(), archive, options_.DstFile, workers);
    site.Put(std::string(kMarkerName), kMarkerText);
    WriteSite(site, posts, tree);
    // Pages read from a log that changed meanwhile are no archive of it, and what such a log
    // no longer holds may still be in it.
    const auto sourceUnchanged = [&] {
      if (posts.SourceChanged()) throw FileOpenError(posts.SourcePath());
    };
    site.PutInPlace(sourceUnchanged);
    sourceUnchanged();
    // Thread pages last: every page that linked a thread no longer in the log is rewritten by
    // now, and a run killed meanwhile leaves pages that lead to no missing thread.
    for (const std::string& path : site.RemoveUnclaimed({"threads"}))
      host.AddLogEntry("  ウェブ書庫の中に別のファイルシステムがマウントされていたため、" + path +
                       " を残しています");
    site.Finish();
  }

  // Phase by phase, each one's pages linking only pages of earlier phases and of its own: over
  // an archive, the files take their names in this order.
  void WriteSite(SitePublisher& site, const OrderedPosts& posts, const ThreadTree& tree) {
    for (const char* folder : kFolders) site.Folder(folder);
    // Held once each: a folder holds the threads of a thousand numbers, a log may have millions.
    std::set<std::string> threadFolders;
    for (const Thread& thread : tree.Threads) threadFolders.insert(ThreadFolder(posts.Key(thread.Root)));
    for (const std::string& folder : threadFolders) site.Folder("threads/" + folder);

    // What every page links is there before any page.
    for (const SiteAsset& asset : SiteAssets()) site.Put(std::string(asset.Name), asset.Bytes);
    site.EndPhase();

    const unsigned workers = WorkerCount(posts.Count(), options_.WorkerThreads);
    IndexContents index;
    index.Posts = posts.Count();
    WriteThreads(site, posts, tree, workers);
    site.EndPhase();

    WriteMonths(site, posts, tree, workers);
    site.EndPhase();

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
        site.Put(IndexFileName(page),
                 IndexPage(site_, tree, posts.Keys(), firstPosts, page, indexPages));
      }
    });
    site.EndPhase();

    // The search index's files before its table of contents, which names them.
    WriteSearchKeys(site, posts, tree, workers, index);
    WriteSearchOrder(site, posts, tree, workers, index);
    site.Put("search/n.js", NumbersScript(posts.Keys()));
    site.EndPhase();
    site.Put("search/index.js", IndexScript(index));
    site.EndPhase();

    site.Put("search.html", SearchPage(site_));
    site.EndPhase();

    // Only for an archive served at a known address; last, as they name the pages. Without
    // one, what an earlier run wrote of them is no file of the archive and goes.
    if (!site_.BaseURL.empty()) WriteFeedAndSitemap(site, posts, tree, indexPages);
  }

  void WriteFeedAndSitemap(SitePublisher& site, const OrderedPosts& posts, const ThreadTree& tree,
                           std::size_t indexPages) {
    PostShower shower(posts, site_, options_.CodePage);
    std::vector<FeedPost> latest;
    for (const std::uint32_t id : LatestPosts(posts.Keys(), kFeedPosts)) {
      FeedPost& entry = latest.emplace_back();
      shower.Show(id, entry.Post);
      entry.Link = "threads/" + ThreadPathOf(posts, tree, id) + "#" + PostAnchor(posts.Key(id));
    }
    site.Put(std::string(kFeedName), AtomFeed(site_, latest));

    std::vector<SitemapPage> pages;
    for (std::size_t page = 0; page < indexPages; ++page) pages.push_back({IndexFileName(page)});
    for (const Thread& thread : tree.Threads)
      pages.push_back({"threads/" + ThreadPath(posts.Key(thread.Root)), thread.LastTime, true});
    pages.push_back({"months.html"});
    for (const std::string& month : monthPages_) pages.push_back({month});
    pages.push_back({"search.html"});
    for (const auto& [name, bytes] : SitemapFiles(site_.BaseURL, pages)) site.Put(name, bytes);
    site.EndPhase();
  }

  // Why the destination, which exists, is not replaced; empty when it is an archive of ours
  // that can be (`folder` holds it, opened without following a link).
  std::string WhyNotReplaced(const FolderHandle& folder) const {
    if (!folder.IsOpen() || !HoldsOurMarker(folder))
      return "変換先 " + options_.DstFile +
             " はこのプログラムが書いたウェブ書庫ではないため、置き換えません";
    // Refused before anything is written, as when an archive was replaced by a new folder made
    // beside it, on the parent folder's file system.
    if (folder.Identity().device != place_.Parent().Identity().device)
      return "変換先 " + options_.DstFile +
             " はマウントポイントで、新しいフォルダと入れ替えられないため、置き換えません";
    for (const char* name : kFolders) {
      const FolderHandle inner = folder.OpenFolder(name);
      if (inner.IsOpen() && inner.Identity().device != folder.Identity().device)
        return OtherFileSystemRefusal(options_.DstFile + "/" + name);
    }
    return {};
  }

  // The archive at the destination now, locked: another run may be writing it, or have put its
  // own there since the check, and this one waits for that run to end. It must still be an
  // archive of ours.
  FolderHandle LockedOldArchive() const {
    for (int tries = 0; tries < kLockTries; ++tries) {
      FolderHandle old = place_.Parent().OpenFolder(place_.Name());
      if (!old.IsOpen() && errno == ENOENT) break;
      if (old.IsOpen() && !old.Lock(true)) break;
      // The lock counts only on the folder the name still names.
      if (old.IsOpen() && !place_.Parent().Names(place_.Name(), old)) continue;
      if (const std::string refusal = WhyNotReplaced(old); !refusal.empty()) throw RunError(refusal);
      return old;
    }
    throw FileCreateError(options_.DstFile);
  }

  // Puts the new folder in the destination's place. Another user who may write the parent
  // folder could swap its name for something else just before the step: the new folder is
  // looked at on both sides of it, and what took its place does not stay in the destination's.
  void PutInPlace(const std::string& stagedName, const FolderHandle& staged) const {
    const FolderHandle& parent = place_.Parent();
    const std::string swapped = "変換先 " + options_.DstFile + " か " + place_.PathOf(stagedName) +
                                " が変換の間に別のものに置き換えられたため、新しいウェブ書庫を置けませんでした";
    if (!parent.Names(stagedName, staged)) throw RunError(swapped);
    if (const int error = place_.PutInPlace(stagedName, false); error != 0) {
      if (error == EEXIST || error == ENOTEMPTY) throw CreatedMeanwhileError(options_.DstFile);
      throw FileCreateError(options_.DstFile);
    }
    if (parent.Names(place_.Name(), staged)) return;
    place_.TakeOut(stagedName);
    throw RunError(swapped);
  }

  void WriteThreads(SitePublisher& site, const OrderedPosts& posts, const ThreadTree& tree,
                    unsigned workers) {
    ForEachRange(tree.Threads.size(), workers, [&](std::size_t begin, std::size_t end, unsigned) {
      PostShower shower(posts, site_, options_.CodePage);
      std::vector<ShownPost> shown;
      for (std::size_t place = begin; place < end; ++place) {
        const Thread& thread = tree.Threads[place];
        shown.resize(thread.End - thread.Begin);
        for (std::size_t k = 0; k < shown.size(); ++k)
          shower.Show(tree.Order[thread.Begin + k].Post, shown[k]);
        site.Put("threads/" + ThreadPath(posts.Key(thread.Root)),
            ThreadPage(site_, tree, posts.Keys(), place, shown));
      }
    });
  }

  static std::string ThreadPathOf(const OrderedPosts& posts, const ThreadTree& tree,
                                  std::size_t id) {
    return ThreadPath(posts.Key(tree.Threads[tree.ThreadOf[id]].Root));
  }

  // The keys of the search index: the workers read the texts of a window's posts side by
  // side, writing the text chunks, and their lists are spilled; then the lists of each band of
  // keys are read back and joined, and the band's files written, bands side by side.
  void WriteSearchKeys(SitePublisher& site, const OrderedPosts& posts, const ThreadTree& tree,
                       unsigned workers, IndexContents& index) {
    const std::size_t count = posts.Count();
    std::uint32_t bands = 1;  // of the hash groups' count; a power of two
    while (bands * kPostsPerKeyBand < count) bands *= 2;
    std::uint32_t spilledBands = 1;
    while (spilledBands < kMostSpilledBands && spilledBands * kPostsPerSpilledBand < count)
      spilledBands *= 2;
    const int scratch = site.OpenScratch();
    if (scratch < 0) throw FileCreateError(site.RootPath());
    SpilledKeys spilled(scratch, site.RootPath(), std::max(spilledBands, bands));
    const std::size_t chunks = (count + kPostsPerTextChunk - 1) / kPostsPerTextChunk;
    const std::size_t chunksPerSpill =
        std::max(kLeastPostsPerSpill, count / kSpills) / kPostsPerTextChunk;
    const unsigned readers = WorkerCount(count, options_.WorkerThreads);
    std::vector<KeyLists> built(readers, KeyLists(0, 1));
    ForEachRange(chunks, readers, [&](std::size_t begin, std::size_t end, unsigned part) {
      PostShower shower(posts, site_, options_.CodePage);
      ShownPost shown;
      std::u32string text;
      std::string scratchText;
      std::size_t first = begin;  // of the lists not yet spilled
      for (std::size_t chunk = begin; chunk < end; ++chunk) {
        TextsScript texts;
        const std::size_t last = std::min(count, (chunk + 1) * kPostsPerTextChunk);
        for (std::size_t id = chunk * kPostsPerTextChunk; id < last; ++id) {
          shower.Show(static_cast<std::uint32_t>(id), shown);
          text.clear();
          AppendSearchText(text, shown, scratchText);
          built[part].Add(static_cast<std::uint32_t>(id), text);
          texts.Add(static_cast<std::uint32_t>(id), ThreadPathOf(posts, tree, id), shown);
        }
        site.Put("search/" + TextChunkName(chunk) + ".js", texts.Chunk(chunk));
        if (chunk + 1 == end || chunk + 1 - first == chunksPerSpill) {
          built[part].Flush();
          spilled.Store(built[part], first);
          first = chunk + 1;
        }
      }
    });
    KeyLists listed(0, 1);
    for (const KeyLists& part : built) listed.AddListed(part);
    index.Listed = listed.Listed();

    // The groups' count from the first band's lists, told apart in finer bands side by side.
    const std::uint32_t finer = spilled.Bands() / bands;
    std::vector<std::size_t> groupBytes(finer, 0);
    ForEachRange(finer, workers, [&](std::size_t begin, std::size_t end, unsigned) {
      std::string buffer;
      for (std::size_t k = begin; k < end; ++k) {
        GroupBytes tally;
        spilled.Read(static_cast<std::uint32_t>(k) * bands, spilled.Bands(), buffer,
                     [&](std::string_view records) { tally.Add(records); });
        groupBytes[k] = tally.Bytes();
      }
    });
    std::size_t bytes = 0;
    for (std::size_t part : groupBytes) bytes += part;
    index.Groups = GroupsFor(bytes, bands);

    // Each group's keys in one band.
    const std::uint32_t writeBands = std::min(spilled.Bands(), index.Groups);
    std::vector<std::vector<NamedKey>> named(std::max(1u, workers));
    ForEachRange(writeBands, workers, [&](std::size_t begin, std::size_t end, unsigned worker) {
      std::string buffer;
      for (std::size_t k = begin; k < end; ++k) {
        const auto band = static_cast<std::uint32_t>(k);
        KeyLists lists(band, writeBands);
        spilled.Read(band, writeBands, buffer,
                     [&](std::string_view records) { lists.Join(records); });
        const KeyBand keys(band, writeBands, std::move(lists));
        const KeyBand::Files files = keys.Place(index.Groups, named[worker]);
        for (std::size_t file = 0; file < files.Names.size(); ++file)
          site.Put("search/" + files.Names[file] + ".js", keys.Script(files, file));
      }
    });
    std::vector<NamedKey> all;
    for (const std::vector<NamedKey>& part : named) all.insert(all.end(), part.begin(), part.end());
    index.Named = NameKeys(std::move(all), bands);
  }

  // The posts in the index's order: the front with its texts, then the rest by id; and the
  // thread of every post by id.
  void WriteSearchOrder(SitePublisher& site, const OrderedPosts& posts, const ThreadTree& tree,
                        unsigned workers, IndexContents& index) {
    const std::size_t count = posts.Count();
    std::vector<std::uint32_t> order;
    order.reserve(count);
    // Each post's place in its thread; the rest of its entry is the thread's, made per chunk.
    std::vector<std::uint32_t> places(count);
    for (const Thread& thread : tree.Threads) {
      for (std::size_t k = thread.Begin; k < thread.End; ++k) {
        const std::uint32_t id = tree.Order[k].Post;
        order.push_back(id);
        places[id] = static_cast<std::uint32_t>(k - thread.Begin);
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
          site.Put("search/f" + std::to_string(job) + ".js", texts.Front(job));
        } else if (job < index.FrontParts + index.OrderParts) {
          const std::size_t part = job - index.FrontParts;
          const std::size_t first = front + part * kOrderPartPosts;
          const std::size_t last = std::min(count, first + kOrderPartPosts);
          const std::vector<std::uint32_t> ids(order.begin() + static_cast<std::ptrdiff_t>(first),
                                               order.begin() + static_cast<std::ptrdiff_t>(last));
          site.Put("search/o" + std::to_string(part) + ".js", OrderScript(part, ids));
        } else {
          const std::size_t chunk = job - index.FrontParts - index.OrderParts;
          const std::size_t first = chunk * kPostsPerThreadsChunk;
          const std::size_t last = std::min(count, first + kPostsPerThreadsChunk);
          std::vector<PostThread> part;
          part.reserve(last - first);
          for (std::size_t id = first; id < last; ++id) {
            const Thread& thread = tree.Threads[tree.ThreadOf[id]];
            part.push_back({thread.Root, places[id], thread.LastTime,
                            tree.Parent[thread.Root] != kNoPost});
          }
          site.Put("search/m" + std::to_string(chunk) + ".js",
              ThreadsScript(chunk, static_cast<std::uint32_t>(first), part));
        }
      }
    });
  }

  // What killed runs left beside the destination: folders that hold our marker and that no
  // live run holds locked. Anything else named so (no marker, a link, a file, another file
  // system) is not ours and stays.
  void RemoveFoldersOfKilledRuns(RunHost& host, unsigned workers) {
    const FolderHandle& parent = place_.Parent();
    for (const std::string& name : place_.NamesAsBeside()) {
      const FolderHandle folder = parent.OpenFolder(name);
      // The lock counts only on the folder the name still names.
      if (folder.IsOpen() && folder.Lock(false) && parent.Names(name, folder) &&
          folder.Identity().device == parent.Identity().device && HoldsOurMarker(folder))
        RemoveArchiveSayingWhatStays(name, folder, workers, host);
    }
  }

  // The log line of a removal that stopped at a swap.
  std::string SwappedEntry(const Removal& removal) const {
    return "  " + place_.PathOf(removal.where) + " が別のものに置き換えられていたため、削除をやめました";
  }

  // Only another file system mounted inside keeps some of it, or a swap stops the removal.
  void RemoveArchiveSayingWhatStays(const std::string& name, const FolderHandle& archive,
                                    unsigned workers, RunHost& host) const {
    const Removal removal = RemoveArchive(name, archive, workers);
    if (removal.end == Removal::PartStays)
      host.AddLogEntry("  古いウェブ書庫の中に別のファイルシステムがマウントされていたため、" +
                       place_.PathOf(name) + " に残しています");
    else if (removal.end == Removal::Stopped)
      host.AddLogEntry(SwappedEntry(removal));
  }

  // The new folder of a run that failed.
  void RemoveOwnFolder(const std::string& name, const FolderHandle& folder, unsigned workers,
                       RunHost& host) const {
    const Removal removal = RemoveArchive(name, folder, workers);
    if (removal.end == Removal::Stopped) host.AddLogEntry(SwappedEntry(removal));
  }

  // Removes the archive `archive`, named `name` beside the destination, its marker last, so
  // that a run killed meanwhile leaves a folder that is still known to be ours. Its folders of
  // threads are removed side by side: a file system removes the files of one folder one at a
  // time. Only through descriptors (see RemoveEntry): a link in a folder's place goes as a
  // link, and a folder found swapped stops the removal.
  Removal RemoveArchive(const std::string& name, const FolderHandle& archive,
                        unsigned workers) const {
    const FolderHandle& parent = place_.Parent();
    if (!parent.Names(name, archive)) return {Removal::Stopped, name};
    if (archive.Identity().device != parent.Identity().device) return {Removal::PartStays, {}};
    std::atomic<bool> stop{false};
    Removal removal;  // its place from the archive's folder
    const std::vector<FolderEntry> entries = archive.Entries();
    const auto listed = std::find_if(entries.begin(), entries.end(),
                                     [](const FolderEntry& entry) { return entry.name == "threads"; });
    FolderHandle threads;
    if (listed != entries.end() && listed->kind != EntryKind::Other) {
      threads = archive.OpenFolder("threads");
      // Listed as a folder, a link now.
      if (!threads.IsOpen() && listed->kind == EntryKind::Folder && (errno == ELOOP || errno == ENOTDIR))
        removal = {Removal::Stopped, "threads"};
    }
    if (threads.IsOpen() && threads.Identity().device == archive.Identity().device) {
      const std::vector<FolderEntry> folders = threads.Entries();
      std::vector<Removal> parts(std::max(1u, workers));
      ForEachRange(folders.size(), workers, [&](std::size_t begin, std::size_t end, unsigned worker) {
        for (std::size_t k = begin; k < end; ++k)
          parts[worker].Add(RemoveEntry(threads, folders[k], &stop));
      });
      for (const Removal& part : parts) removal.Add(part);
      if (removal.end == Removal::Stopped) removal.where = "threads/" + removal.where;
    }
    if (removal.end != Removal::Stopped)
      removal.Add(EmptyFolder(archive, [](std::string_view entry) { return entry == kMarkerName; }, &stop));
    if (removal.end != Removal::Stopped) removal.Add(RemoveEntry(archive, std::string(kMarkerName)));
    if (removal.end == Removal::Stopped) {
      removal.where = removal.where.empty() ? name : name + "/" + removal.where;
      return removal;
    }
    if (removal.end == Removal::Whole) removal = RemoveEmptiedFolder(parent, name, archive);
    return removal;
  }

  void WriteMonths(SitePublisher& site, const OrderedPosts& posts, const ThreadTree& tree,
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
      std::string month = MonthOf(keys[byTime[k]].PostTime, site_.TimeBase);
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
    for (const Page& page : pages)
      monthPages_.push_back("months/" + MonthFileName(page.place.Month, page.place.Page));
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
        site.Put("months/" + MonthFileName(page.place.Month, page.place.Page), text);
      }
    });
    std::vector<MonthCount> counts;
    for (const Month& month : months) counts.push_back(month.count);
    site.Put("months.html", MonthsPage(site_, counts));
  }

  // Waits for the lock of a destination that other runs replace meanwhile, at most this often.
  static constexpr int kLockTries = 16;

  const TConvertOptions& options_;
  SiteInfo site_;
  FolderPlace place_;
  bool overArchive_ = false;  // the destination is an archive of ours
  std::vector<std::string> monthPages_;  // "months/2001-09.html", ..., for the sitemap
};

}  // namespace

std::unique_ptr<PostsWriter> MakeArchiveWriter(const TConvertOptions& options) {
  return std::make_unique<ArchiveWriter>(options);
}

}  // namespace quorvel::archive
