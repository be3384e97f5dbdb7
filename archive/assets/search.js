// The web archive's one script: search in the browser, with no server. The index comes as
// script files (search/*.js, each calling one of the quorvelSearch* functions below), since
// pages opened from file:// may not fetch(), and only the files a query needs are loaded: the
// table of contents first, then the lists of the query's characters, then the texts of the posts
// shown. Posts are found by substring, so Japanese needs no word breaks; letter case is ignored.
// Every text is put into the page as text, never as markup.
(() => {
  "use strict";

  const PER_PAGE = 100;
  const FIELD = "\u001f";
  // Text shards loaded at a time while the posts to show are sought.
  const SHARDS_AT_ONCE = 16;
  // A query whose least frequent pair of characters is found in at most this many posts reads
  // their texts rather than the places of its other pairs.
  const FEW = 100;
  // What a list of a key not named in the table of contents is taken to cost, per range.
  const GROUP_LIST_GUESS = 512;
  const form = document.getElementById("search");
  const input = document.getElementById("query");
  const status = document.getElementById("status");
  const list = document.getElementById("results");
  if (!form || !input || !status || !list) return;

  // The same length as the text, so that places in the folded text are places in the text:
  // U+0130 is the one character whose lower case is longer.
  const fold = (text) => text.replace(/\u0130/g, "I").toLowerCase();

  // --- Loading ----------------------------------------------------------------------------

  const files = new Map();  // name -> {promise, resolve, reject, done}
  let failed = false;

  function load(name) {
    let file = files.get(name);
    if (file) return file.promise;
    file = { done: false };
    file.promise = new Promise((resolve, reject) => {
      file.resolve = resolve;
      file.reject = reject;
    });
    files.set(name, file);
    const script = document.createElement("script");
    script.src = "search/" + name + ".js";
    script.onerror = () => file.reject(new Error(name));
    // A file that ran without saying it is there is not the file asked for.
    script.onload = () => { if (!file.done) file.reject(new Error(name)); };
    document.head.appendChild(script);
    return file.promise;
  }

  function arrived(name, data) {
    const file = files.get(name);
    if (!file || file.done) return;
    file.done = true;
    file.resolve(data);
  }

  // Each a map of key -> its list, bigrams and unigrams.
  const keyMap = (flat) => {
    const map = new Map();
    for (let k = 0; k < flat.length; k += 2) map.set(flat[k], flat[k + 1]);
    return map;
  };
  window.quorvelSearchIndex = (toc) => arrived("index", toc);
  window.quorvelSearchKeys = (name, bigrams, unigrams) =>
    arrived(name, { bigrams: keyMap(bigrams), unigrams: keyMap(unigrams) });
  window.quorvelSearchRoots = (number, text) => arrived("r" + number, text);
  window.quorvelSearchTexts = (number, flat) => arrived(shardName(number), flat);

  const shardName = (number) => String(number + 1).padStart(4, "0");

  // --- Numbers in the lists ---------------------------------------------------------------

  // Digits of five bits, most significant first, each "0" + digit with "\" skipped; every digit
  // but the last has 32 added.
  class Numbers {
    constructor(text) {
      this.text = text;
      this.at = 0;
    }
    more() { return this.at < this.text.length; }
    next() {
      let value = 0;
      for (;;) {
        let digit = this.text.charCodeAt(this.at++) - 48;
        if (digit > 44) digit -= 1;
        value = value * 32 + (digit & 31);
        if (digit < 32) return value;
      }
    }
  }

  // --- The table of contents --------------------------------------------------------------

  let toc = null;
  // Folded character -> the characters of the archive that fold to it, itself first.
  const alternatives = new Map();
  // Characters whose fold depends on those around them (a final sigma), and characters whose
  // fold is not one character: posts holding them are read to be sure.
  const unsure = new Set();
  const unsureBecause = new Map();  // folded character -> characters of the archive to read for
  const unsureAlways = [];
  let commons = [];  // per range: {bigrams: Map key -> [file, size], unigrams: ...}

  function prepare(index) {
    toc = index;
    commons = index.ranges.map((range) => {
      const named = (flat) => {
        const map = new Map();
        for (let k = 0; k < flat.length; k += 3) map.set(flat[k], [flat[k + 1], flat[k + 2]]);
        return map;
      };
      return { bigrams: named(range.bigrams), unigrams: named(range.unigrams) };
    });
    const add = (folded, raw) => {
      let list = alternatives.get(folded);
      if (!list) alternatives.set(folded, list = [folded]);
      if (!list.includes(raw)) list.push(raw);
    };
    for (const raw of index.listed) {
      const alone = Array.from(fold(raw));
      const inWord = Array.from(fold("A" + raw + " "));
      if (alone.length !== 1 || inWord.length !== 3) {
        unsureAlways.push(raw);
        continue;
      }
      add(alone[0], raw);
      if (inWord[1] !== alone[0]) {
        add(inWord[1], raw);
        for (const folded of [alone[0], inWord[1]]) {
          if (!unsureBecause.has(folded)) unsureBecause.set(folded, []);
          unsureBecause.get(folded).push(raw);
          unsure.add(folded);
        }
      }
    }
  }

  const alternativesOf = (folded) => alternatives.get(folded) || [folded];

  // Where a key's list of range r is, and what it is taken to cost.
  function placeOf(key, bigram, r) {
    const named = (bigram ? commons[r].bigrams : commons[r].unigrams).get(key);
    if (named) return { file: "c" + r + "-" + named[0], cost: named[1] };
    const codes = Array.from(key, (c) => c.codePointAt(0));
    let h = (Math.imul(codes[0], 0x9E3779B1) ^ Math.imul(codes[1] || 0, 0x85EBCA77)) >>> 0;
    h = (h ^ (h >>> 15)) >>> 0;
    h = Math.imul(h, 0x2C1B3C6D) >>> 0;
    h = (h ^ (h >>> 12)) >>> 0;
    return { file: "k" + r + "-" + (h % toc.ranges[r].groups), cost: GROUP_LIST_GUESS };
  }

  const costOf = (keys, bigram) => {
    let cost = 0;
    for (const key of keys)
      for (let r = 0; r < toc.ranges.length; r += 1) cost += placeOf(key, bigram, r).cost;
    return cost;
  };

  // The lists of `keys` of every range, as [range, text] pairs.
  async function listsOf(keys, bigram) {
    const wanted = [];
    for (const key of keys)
      for (let r = 0; r < toc.ranges.length; r += 1) wanted.push([key, r, placeOf(key, bigram, r).file]);
    const parts = await Promise.all(wanted.map(([, , file]) => load(file)));
    const lists = [];
    wanted.forEach(([key, r], k) => {
      const text = (bigram ? parts[k].bigrams : parts[k].unigrams).get(key);
      if (text) lists.push([r, text]);
    });
    return lists;
  }

  // --- Lists of posts ---------------------------------------------------------------------

  // Ascending ids without repeats, from the lists of several keys.
  function unionOf(arrays) {
    if (arrays.length === 1) return arrays[0];
    const all = [];
    for (const array of arrays) for (const id of array) all.push(id);
    all.sort((a, b) => a - b);
    return all.filter((id, k) => k === 0 || all[k - 1] !== id);
  }

  async function postsHolding(keys) {
    const lists = await listsOf(keys, false);
    const arrays = lists.map(([r, text]) => {
      const ids = [];
      const numbers = new Numbers(text);
      for (let id = r * toc.range - 1; numbers.more();) ids.push(id += numbers.next() + 1);
      return ids;
    });
    // The ranges of one key follow each other; several keys are merged.
    return arrays.length === 0 ? [] : unionOf(arrays);
  }

  // Posts with the places of a bigram: ids[k] holds it at places[from[k] .. from[k + 1]).
  class Places {
    constructor(ids, from, places) {
      this.ids = ids;
      this.from = from;
      this.places = places;
    }
    get length() { return this.ids.length; }
  }

  function placesOf(lists) {
    const ids = [];
    const from = [0];
    const places = [];
    for (const [r, text] of lists) {
      const numbers = new Numbers(text);
      for (let id = r * toc.range - 1; numbers.more();) {
        ids.push(id += numbers.next() + 1);
        for (let place = -1, more = 1; more;) {
          const value = numbers.next();
          place += (value >> 1) + 1;
          more = value & 1;
          places.push(place);
        }
        from.push(places.length);
      }
    }
    return new Places(ids, from, places);
  }

  // The places of several keys at one offset of the query, as one.
  function mergedPlaces(all) {
    if (all.length === 1) return all[0];
    const byId = new Map();
    for (const p of all)
      for (let k = 0; k < p.ids.length; k += 1) {
        const id = p.ids[k];
        if (!byId.has(id)) byId.set(id, []);
        const into = byId.get(id);
        for (let i = p.from[k]; i < p.from[k + 1]; i += 1) into.push(p.places[i]);
      }
    const ids = Array.from(byId.keys()).sort((a, b) => a - b);
    const from = [0];
    const places = [];
    for (const id of ids) {
      const own = byId.get(id).sort((a, b) => a - b);
      own.forEach((place, k) => { if (k === 0 || own[k - 1] !== place) places.push(place); });
      from.push(places.length);
    }
    return new Places(ids, from, places);
  }

  // The candidates (places where the query may start) that also hold `other` at `offset`
  // places after their start.
  function keepWhere(candidates, other, offset) {
    const ids = [];
    const from = [0];
    const places = [];
    let o = 0;
    for (let k = 0; k < candidates.ids.length; k += 1) {
      const id = candidates.ids[k];
      while (o < other.ids.length && other.ids[o] < id) o += 1;
      if (o === other.ids.length) break;
      if (other.ids[o] !== id) continue;
      let i = other.from[o];
      const end = other.from[o + 1];
      const before = places.length;
      for (let c = candidates.from[k]; c < candidates.from[k + 1]; c += 1) {
        const wanted = candidates.places[c] + offset;
        while (i < end && other.places[i] < wanted) i += 1;
        if (i < end && other.places[i] === wanted) places.push(candidates.places[c]);
      }
      if (places.length > before) {
        ids.push(id);
        from.push(places.length);
      }
    }
    return new Places(ids, from, places);
  }

  // The keys of the pairs of a query at each offset: every character of the archive that folds
  // to the query's first, followed by every one that folds to its second.
  function pairKeys(chars) {
    const keys = [];
    for (let j = 0; j + 1 < chars.length; j += 1) {
      const pairs = [];
      for (const a of alternativesOf(chars[j])) for (const b of alternativesOf(chars[j + 1])) pairs.push(a + b);
      keys.push(pairs);
    }
    return keys;
  }

  // The offsets whose pairs cover every character of the query at the least cost.
  function cover(costs, length) {
    // best[i]: the cheapest offsets covering characters 0 to i - 1.
    const best = [{ cost: 0, offsets: [] }];
    for (let i = 1; i <= length; i += 1) best.push(null);
    for (let j = 0; j < costs.length; j += 1) {
      const from = [best[j], best[j + 1]].filter(Boolean).sort((a, b) => a.cost - b.cost)[0];
      if (!from) continue;
      const cost = from.cost + costs[j];
      if (!best[j + 2] || cost < best[j + 2].cost) best[j + 2] = { cost, offsets: from.offsets.concat([j]) };
    }
    return best[length].offsets;
  }

  // The ids of the posts whose texts hold the query, ascending.
  async function find(query) {
    const chars = Array.from(query);
    let found;
    if (chars.length === 1) {
      found = await postsHolding(alternativesOf(chars[0]));
    } else {
      const keys = pairKeys(chars);
      const costs = keys.map((pairs) => costOf(pairs, true));
      let anchor = 0;
      costs.forEach((cost, j) => { if (cost < costs[anchor]) anchor = j; });
      const offsets = cover(costs.map((cost, j) => (j === anchor ? 0 : cost)), chars.length)
        .filter((j) => j !== anchor)
        .sort((a, b) => costs[a] - costs[b]);
      // A cheap anchor may be enough by itself; a dear one needs the others, loaded beside it.
      const together = costs[anchor] > FEW * 32 * toc.ranges.length;
      const pending = together ? offsets.map((j) => placesAtOffset(keys[j])) : null;
      let candidates = await placesAtOffset(keys[anchor]);
      // Places where the query would start.
      candidates = new Places(candidates.ids, candidates.from, candidates.places.map((p) => p - anchor));
      if (!together && candidates.length <= FEW) {
        found = await readToBeSure(candidates.ids, query);
      } else {
        const others = await Promise.all(pending || offsets.map((j) => placesAtOffset(keys[j])));
        offsets.forEach((j, k) => { candidates = keepWhere(candidates, others[k], j); });
        found = candidates.ids;
      }
    }
    return reconsider(found, chars, query);
  }

  async function placesAtOffset(pairs) {
    const perKey = await Promise.all(pairs.map((pair) => listsOf([pair], true)));
    return mergedPlaces(perKey.map(placesOf));
  }

  // Posts holding characters whose fold the lists cannot tell are read.
  async function reconsider(found, chars, query) {
    const doubtful = unsureAlways.slice();
    for (const c of chars) for (const raw of unsureBecause.get(c) || []) doubtful.push(raw);
    if (doubtful.length === 0) return found;
    const holding = await postsHolding(doubtful);
    const doubted = new Set(holding);
    const sure = found.filter((id) => !doubted.has(id));
    const read = await readToBeSure(holding, query);
    return unionOf([sure, read]);
  }

  // --- Threads and texts ------------------------------------------------------------------

  // The first post of each post's thread.
  async function rootsOf(ids) {
    const maps = new Set(ids.map((id) => Math.floor(id / toc.roots)));
    const loaded = new Map();
    await Promise.all(Array.from(maps, async (m) => {
      const text = await load("r" + m);
      const roots = new Int32Array(Math.min(toc.roots, toc.posts - m * toc.roots));
      const numbers = new Numbers(text);
      for (let k = 0; k < roots.length; k += 1) {
        const value = numbers.next();
        const back = value & 1 ? -(value + 1) / 2 : value / 2;
        roots[k] = m * toc.roots + k - back;
      }
      loaded.set(m, roots);
    }));
    return ids.map((id) => loaded.get(Math.floor(id / toc.roots))[id % toc.roots]);
  }

  const shards = new Map();  // number -> Map id -> post

  async function shard(number) {
    if (shards.has(number)) return shards.get(number);
    const flat = await load(shardName(number));
    const posts = new Map();
    for (let k = 0; k < flat.length;) {
      const thread = { root: flat[k], last: flat[k + 1], ring: flat[k + 2], path: flat[k + 3] };
      const count = flat[k + 4];
      k += 5;
      for (let place = 0; place < count; place += 1, k += 4)
        posts.set(flat[k], { id: flat[k], thread, place, label: flat[k + 1], time: flat[k + 2], text: flat[k + 3] });
    }
    shards.set(number, posts);
    return posts;
  }

  // Of the posts `ids`, those whose texts hold the query.
  async function readToBeSure(ids, query) {
    if (ids.length === 0) return [];
    const roots = await rootsOf(ids);
    const posts = await Promise.all(ids.map(async (id, k) =>
      (await shard(Math.floor(roots[k] / toc.shard))).get(id)));
    return ids.filter((id, k) => fold(posts[k].text).indexOf(query) >= 0);
  }

  // The index's order: the thread with the latest post first (threads of one time by their
  // first posts, those that begin a ring of replies last), each thread's posts in tree order.
  const before = (a, b) =>
    b.thread.last - a.thread.last || a.thread.ring - b.thread.ring ||
    a.thread.root - b.thread.root || a.place - b.place;

  // Whether `post` comes before every post of the shard `number`, unread: their threads' times
  // are at most the shard's latest; those of that time have first posts in the shard's ids, and
  // only rings come after a thread of the same time that is none.
  const comesFirst = (post, number) => {
    const latest = toc.last[number];
    return post.thread.last > latest ||
      (post.thread.last === latest && !post.thread.ring && post.thread.root < number * toc.shard);
  };

  // The posts found, put in order as far as they are shown: only the shards that may hold one
  // of the first `wanted` are read.
  class Ordered {
    constructor(ids) {
      this.ids = ids;
      this.posts = [];
      this.waiting = null;  // the shards not yet read, latest first, with the posts of each
    }
    async first(wanted) {
      if (!this.waiting) {
        const roots = await rootsOf(this.ids);
        const byShard = new Map();
        this.ids.forEach((id, k) => {
          const number = Math.floor(roots[k] / toc.shard);
          if (!byShard.has(number)) byShard.set(number, []);
          byShard.get(number).push(id);
        });
        this.waiting = Array.from(byShard.keys()).sort((a, b) => toc.last[b] - toc.last[a] || a - b)
          .map((number) => [number, byShard.get(number)]);
        this.next = 0;
      }
      wanted = Math.min(wanted, this.ids.length);
      for (;;) {
        this.posts.sort(before);
        if (this.next === this.waiting.length) break;
        if (this.posts.length >= wanted && comesFirst(this.posts[wanted - 1], this.waiting[this.next][0])) break;
        const batch = [];
        let count = 0;
        while (this.next < this.waiting.length && batch.length < SHARDS_AT_ONCE &&
               (batch.length === 0 || this.posts.length + count < wanted)) {
          batch.push(this.waiting[this.next]);
          count += this.waiting[this.next][1].length;
          this.next += 1;
        }
        const read = await Promise.all(batch.map(([number]) => shard(number)));
        batch.forEach(([, ids], k) => { for (const id of ids) this.posts.push(read[k].get(id)); });
      }
      return this.posts.slice(0, wanted);
    }
  }

  // --- Showing ----------------------------------------------------------------------------

  function setStatus(text) {
    status.textContent = text;
  }

  function span(className, text) {
    const element = document.createElement("span");
    element.className = className;
    element.textContent = text;
    return element;
  }

  function isLowHalf(text, at) {
    const unit = text.charCodeAt(at);
    return unit >= 0xdc00 && unit <= 0xdfff;
  }

  // The field of the post that holds the hit, cut around it, the hit marked.
  function snippet(text, at, length) {
    let fieldBegin = text.lastIndexOf(FIELD, at);
    fieldBegin = fieldBegin < 0 ? 0 : fieldBegin + 1;
    let fieldEnd = text.indexOf(FIELD, at);
    if (fieldEnd < 0) fieldEnd = text.length;
    let from = Math.max(fieldBegin, at - 40);
    let to = Math.min(fieldEnd, at + length + 80);
    // A character outside the BMP is two UTF-16 units: the cut goes around it, never through.
    if (isLowHalf(text, from)) from -= 1;
    if (isLowHalf(text, to)) to += 1;
    const paragraph = document.createElement("p");
    paragraph.className = "snippet";
    const flat = (part) => part.replace(/\n/g, " ");
    paragraph.appendChild(document.createTextNode((from > fieldBegin ? "…" : "") +
      flat(text.slice(from, at))));
    const mark = document.createElement("mark");
    mark.textContent = flat(text.slice(at, at + length));
    paragraph.appendChild(mark);
    paragraph.appendChild(document.createTextNode(flat(text.slice(at + length, to)) +
      (to < fieldEnd ? "…" : "")));
    return paragraph;
  }

  function item(post, query) {
    const fields = post.text.split(FIELD);
    const entry = document.createElement("li");
    const anchor = document.createElement("a");
    anchor.href = "threads/" + post.thread.path + "#p" + post.label;
    anchor.textContent = post.label + " " + (fields[1] || "(無題)");
    entry.appendChild(anchor);
    entry.appendChild(span("meta", (fields[0] || "") + " " + post.time));
    entry.appendChild(snippet(post.text, Math.max(0, fold(post.text).indexOf(query)), query.length));
    return entry;
  }

  let current = 0;  // the number of the latest search; older ones stop where they stand
  let moreButton = null;

  function clearResults() {
    list.replaceChildren();
    if (moreButton) {
      moreButton.remove();
      moreButton = null;
    }
  }

  async function showMore(token, ordered, query, shown) {
    const posts = await ordered.first(shown + PER_PAGE);
    if (token !== current) return;
    const part = document.createDocumentFragment();
    for (const post of posts.slice(shown)) part.appendChild(item(post, query));
    list.appendChild(part);
    if (moreButton) {
      moreButton.remove();
      moreButton = null;
    }
    if (posts.length < ordered.ids.length) {
      moreButton = document.createElement("button");
      moreButton.type = "button";
      moreButton.className = "more";
      moreButton.textContent = "さらに表示 (残り " + (ordered.ids.length - posts.length) + " 件)";
      moreButton.addEventListener("click", () => {
        showMore(token, ordered, query, posts.length).catch(failure);
      });
      list.after(moreButton);
    }
  }

  function failure() {
    failed = true;
    setStatus("検索の索引を読み込めません");
  }

  const cleaned = (text) => fold(text.replace(/[\u0000-\u001f\u007f]/g, "").trim());

  let tocLoaded = null;

  // Searches and shows the first results; the promise gives the number of posts found.
  async function run(text) {
    const token = current += 1;
    const query = cleaned(text);
    clearResults();
    const shown = (count) => {
      document.documentElement.setAttribute("data-search-shown", text);
      return count;
    };
    if (query === "") {
      setStatus(failed ? "検索の索引を読み込めません" : "");
      return shown(0);
    }
    // Said only when the files take a while to come.
    const slow = setTimeout(() => { if (token === current) setStatus("索引を読み込んでいます…"); }, 150);
    try {
      await tocLoaded;
      const ids = await find(query);
      if (token !== current) return ids.length;
      const ordered = new Ordered(ids);
      await showMore(token, ordered, query, 0);
      if (token !== current) return ids.length;
      setStatus(ids.length === 0 ? "見つかりません" : ids.length + " 件");
      return shown(ids.length);
    } catch (error) {
      if (token === current) failure();
      throw error;
    } finally {
      clearTimeout(slow);
    }
  }

  // Every post found, in order, as "thread file#anchor" below threads/.
  async function links(text) {
    await tocLoaded;
    const query = cleaned(text);
    if (query === "") return [];
    const ordered = new Ordered(await find(query));
    const posts = await ordered.first(ordered.ids.length);
    return posts.map((post) => post.thread.path + "#p" + post.label);
  }

  window.quorvelSearch = { run, links };

  const start = (event) => {
    if (event) event.preventDefault();
    run(input.value).catch(() => {});
  };
  form.addEventListener("submit", start);
  input.addEventListener("input", () => start());

  tocLoaded = load("index").then((index) => {
    prepare(index);
    document.documentElement.setAttribute("data-search-ready", "1");
    if (window.performance && performance.mark) performance.mark("quorvel-search-ready");
  });
  tocLoaded.catch(failure);
  const asked = new URLSearchParams(window.location.search).get("q");
  if (asked) {
    input.value = asked;
    start();
  }
})();
