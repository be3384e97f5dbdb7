// The web archive's one script: search in the browser, with no server. The index comes as
// script files (search/*.js, each calling one of the quorvelSearch* functions below), since
// pages opened from file:// may not fetch(), and only the files a query needs are loaded: the
// table of contents first, then the lists of the query's characters, then what puts the posts
// found in order and the texts of those shown. Posts are found by substring, so Japanese needs
// no word breaks; letter case and width are ignored (ＯＢ is ob, ﾃｽﾄ is テスト); a query of
// digits lists the posts of that number first. On the index pages the script opens a post by
// its number. Every text is put into the page as text, never as markup.
(() => {
  "use strict";

  const PER_PAGE = 100;
  const FIELD = "\u001f";
  // A query whose least frequent three characters are found in at most this many posts reads
  // their texts rather than the places of its other threes.
  const FEW = 100;
  // What a list of a key not named in the table of contents is taken to cost; the lists longer
  // than LONG_LIST are named there.
  const GROUP_LIST_GUESS = 1024;
  const LONG_LIST = 16384;
  // At most this many posts found behind the front are put in order by their threads' chunks;
  // more, by the order's parts.
  const BY_THREADS = 32;
  // Order parts loaded at a time.
  const PARTS_AT_ONCE = 4;
  const form = document.getElementById("search");
  const input = document.getElementById("query");
  const status = document.getElementById("status");
  const list = document.getElementById("results");
  const gotoForm = document.getElementById("goto");
  const gotoInput = document.getElementById("goto-number");
  const gotoStatus = document.getElementById("goto-status");

  // --- Folding ----------------------------------------------------------------------------

  // The same length as the text, so that places in the folded text are places in the text:
  // U+0130 is the one character whose lower case is longer.
  const foldCase = (text) => text.replace(/\u0130/g, "I").toLowerCase();

  // Width folded as the index folds it (archive/search_folding.h): full-width ASCII and the
  // ideographic space to ASCII, half-width katakana to full-width, a kana and a voiced mark
  // after it joined into one. As NFKC on these, and nothing else, whatever the browser's
  // Unicode version.
  const HALF_WIDTH_KANA = "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノ" +
    "ハヒフヘホマミムメモヤユヨラリルレロワン\u3099\u309A";
  const VOICED = 0x3099;
  const SEMI_VOICED = 0x309A;
  const WIDE = /[\u3000\u3099\u309A\uFF01-\uFF5E\uFF61-\uFF9F]/;

  function joinedKana(base, mark) {
    const katakana = base >= 0x30A1 && base <= 0x30FE;
    if (!katakana && (base < 0x3041 || base > 0x309E)) return 0;
    // Katakana stand 0x60 after the hiragana of the same sound.
    const sound = katakana ? base - 0x60 : base;
    const ha = sound >= 0x306F && sound <= 0x307B && (sound - 0x306F) % 3 === 0;
    if (mark === SEMI_VOICED) return ha ? base + 2 : 0;
    if (ha) return base + 1;
    if (sound >= 0x304B && sound <= 0x3061 && sound % 2 === 1) return base + 1;
    if (sound === 0x3064 || sound === 0x3066 || sound === 0x3068 || sound === 0x309D) return base + 1;
    if (sound === 0x3046) return katakana ? 0x30F4 : 0x3094;
    if (katakana && base >= 0x30EF && base <= 0x30F2) return base + 8;
    return 0;
  }

  // The text width folded, and `from`: for each unit of it the unit of the text it begins at,
  // and the text's length at the end (null when nothing changed).
  function widthFolded(text) {
    if (!WIDE.test(text)) return { text, from: null };
    const units = [];
    const from = [];
    for (let k = 0; k < text.length; k += 1) {
      let c = text.charCodeAt(k);
      if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
      else if (c === 0x3000) c = 0x20;
      else if (c >= 0xFF61 && c <= 0xFF9F) c = HALF_WIDTH_KANA.charCodeAt(c - 0xFF61);
      if ((c === VOICED || c === SEMI_VOICED) && units.length > 0) {
        const joined = joinedKana(units[units.length - 1], c);
        if (joined) {
          units[units.length - 1] = joined;
          continue;
        }
      }
      units.push(c);
      from.push(k);
    }
    from.push(text.length);
    let folded = "";
    for (let k = 0; k < units.length; k += 4096)
      folded += String.fromCharCode.apply(null, units.slice(k, k + 4096));
    return { text: folded, from };
  }

  const fold = (text) => foldCase(widthFolded(text).text);

  // Where the folded query stands in a text: its first unit and the unit after it, in the
  // text as it is; null when it is not there.
  function hitIn(text, query) {
    const folded = widthFolded(text);
    const at = foldCase(folded.text).indexOf(query);
    if (at < 0) return null;
    if (!folded.from) return { begin: at, end: at + query.length };
    return { begin: folded.from[at], end: folded.from[at + query.length] };
  }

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

  // A map of key -> its list, for each length of key.
  const keyMap = (flat) => {
    const map = new Map();
    for (let k = 0; k < flat.length; k += 2) map.set(flat[k], flat[k + 1]);
    return map;
  };
  window.quorvelSearchIndex = (toc) => arrived("index", toc);
  window.quorvelSearchKeys = (name, ...byLength) => arrived(name, byLength.map(keyMap));
  window.quorvelSearchFront = (number, flat) => arrived("f" + number, flat);
  window.quorvelSearchOrder = (number, text) => arrived("o" + number, text);
  window.quorvelSearchThreads = (number, latest, text) => arrived("m" + number, [latest, text]);
  window.quorvelSearchTexts = (number, flat) => arrived(chunkName(number), flat);
  window.quorvelSearchNumbers = (perChunk, text) => arrived("n", [perChunk, text]);

  const chunkName = (number) => String(number + 1).padStart(4, "0");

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
  const unsureBecause = new Map();  // folded character -> characters of the archive to read for
  const unsureAlways = [];
  let named = null;  // per length of key: key -> size, for the keys of files of their own

  function prepare(index) {
    toc = index;
    const byKey = (flat) => {
      const map = new Map();
      for (let k = 0; k < flat.length; k += 2) map.set(flat[k], flat[k + 1]);
      return map;
    };
    named = [byKey(index.unigrams), byKey(index.bigrams), byKey(index.trigrams)];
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
        }
      }
    }
  }

  const alternativesOf = (folded) => alternatives.get(folded) || [folded];

  // The file that holds a key's list (one to three characters), and what the list is taken to
  // cost.
  function placeOf(key) {
    const codes = Array.from(key, (c) => c.codePointAt(0));
    const own = named[codes.length - 1].get(key);
    if (own) return { file: "c" + [0, 1, 2].map((k) => (codes[k] || 0).toString(16)).join("-"), cost: own };
    let h = (Math.imul(codes[0], 0x9E3779B1) ^ Math.imul(codes[1] || 0, 0x85EBCA77) ^
             Math.imul(codes[2] || 0, 0xC2B2AE3D)) >>> 0;
    h = (h ^ (h >>> 15)) >>> 0;
    h = Math.imul(h, 0x2C1B3C6D) >>> 0;
    h = (h ^ (h >>> 12)) >>> 0;
    return { file: "k" + (h % toc.groups), cost: GROUP_LIST_GUESS };
  }

  const costOf = (keys) => keys.reduce((sum, key) => sum + placeOf(key).cost, 0);

  // The lists of `keys` ("" for a key no post holds).
  function listsOf(keys) {
    return Promise.all(keys.map(async (key) => {
      const part = await load(placeOf(key).file);
      return part[Array.from(key).length - 1].get(key) || "";
    }));
  }

  // --- Lists of posts ---------------------------------------------------------------------

  // Ascending ids without repeats, from the lists of several keys.
  function unionOf(arrays) {
    if (arrays.length === 1) return arrays[0];
    const all = [];
    for (const array of arrays) for (const id of array) all.push(id);
    all.sort((a, b) => a - b);
    return Int32Array.from(all.filter((id, k) => k === 0 || all[k - 1] !== id));
  }

  // The posts that hold any of `keys`, all of one or of two characters.
  async function postsHolding(keys) {
    const lists = await listsOf(keys);
    return unionOf(lists.map((text) => {
      const ids = new Int32Array(text.length);
      let count = 0;
      const numbers = new Numbers(text);
      for (let id = -1; numbers.more();) ids[count++] = id += numbers.next() + 1;
      return ids.subarray(0, count);
    }));
  }

  // Posts with the places of three characters: ids[k] holds them at places[from[k] ..
  // from[k + 1]).
  class Places {
    constructor(ids, from, places) {
      this.ids = ids;
      this.from = from;
      this.places = places;
    }
    get length() { return this.ids.length; }
  }

  // The lists are long: decoded in one loop, into arrays as long as the text, which no list
  // outgrows.
  function placesOf(text) {
    const length = text.length;
    const ids = new Int32Array(length);
    const from = new Int32Array(length + 1);
    const places = new Int32Array(length);
    let count = 0;
    let held = 0;
    let at = 0;
    let id = -1;
    while (at < length) {
      let value = 0;
      let digit;
      do {
        digit = text.charCodeAt(at++) - 48;
        if (digit > 44) digit -= 1;
        value = value * 32 + (digit & 31);
      } while (digit >= 32);
      id += value + 1;
      ids[count] = id;
      from[count++] = held;
      let place = -1;
      let more = 1;
      while (more) {
        value = 0;
        do {
          digit = text.charCodeAt(at++) - 48;
          if (digit > 44) digit -= 1;
          value = value * 32 + (digit & 31);
        } while (digit >= 32);
        place += Math.floor(value / 2) + 1;
        more = value & 1;
        places[held++] = place;
      }
    }
    from[count] = held;
    return new Places(ids.subarray(0, count), from.subarray(0, count + 1), places.subarray(0, held));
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
    const ids = new Int32Array(candidates.ids.length);
    const from = new Int32Array(candidates.ids.length + 1);
    const places = new Int32Array(candidates.places.length);
    let count = 0;
    let held = 0;
    let o = 0;
    for (let k = 0; k < candidates.ids.length; k += 1) {
      const id = candidates.ids[k];
      while (o < other.ids.length && other.ids[o] < id) o += 1;
      if (o === other.ids.length) break;
      if (other.ids[o] !== id) continue;
      let i = other.from[o];
      const end = other.from[o + 1];
      const before = held;
      for (let c = candidates.from[k]; c < candidates.from[k + 1]; c += 1) {
        const wanted = candidates.places[c] + offset;
        while (i < end && other.places[i] < wanted) i += 1;
        if (i < end && other.places[i] === wanted) places[held++] = candidates.places[c];
      }
      if (held > before) {
        ids[count] = id;
        from[count++] = before;
      }
    }
    from[count] = held;
    return new Places(ids.subarray(0, count), from.subarray(0, count + 1), places.subarray(0, held));
  }

  // The keys of `width` characters of a query at each offset: every character of the archive
  // that folds to the query's first, followed by every one that folds to its second, ...
  function keysAt(chars, width) {
    const keys = [];
    for (let j = 0; j + width <= chars.length; j += 1) {
      let at = [""];
      for (let k = j; k < j + width; k += 1)
        at = at.flatMap((head) => alternativesOf(chars[k]).map((c) => head + c));
      keys.push(at);
    }
    return keys;
  }

  // The offsets whose threes cover every character of the query at the least cost.
  function cover(costs, length) {
    // best[i]: the cheapest offsets covering characters 0 to i - 1.
    const best = [{ cost: 0, offsets: [] }];
    for (let i = 1; i <= length; i += 1) best.push(null);
    for (let j = 0; j < costs.length; j += 1) {
      const from = [best[j], best[j + 1], best[j + 2]].filter(Boolean)
        .sort((a, b) => a.cost - b.cost)[0];
      if (!from) continue;
      const cost = from.cost + costs[j];
      if (!best[j + 3] || cost < best[j + 3].cost) best[j + 3] = { cost, offsets: from.offsets.concat([j]) };
    }
    return best[length].offsets;
  }

  // The ids of the posts whose texts hold the query, ascending. One or two characters are looked
  // up as they are; a longer query by threes, whose places tell where the query stands.
  async function find(query) {
    const chars = Array.from(query);
    let found;
    if (chars.length <= 2) {
      found = await postsHolding(keysAt(chars, chars.length)[0]);
    } else {
      const keys = keysAt(chars, 3);
      const costs = keys.map(costOf);
      let anchor = 0;
      costs.forEach((cost, j) => { if (cost < costs[anchor]) anchor = j; });
      const offsets = cover(costs.map((cost, j) => (j === anchor ? 0 : cost)), chars.length)
        .filter((j) => j !== anchor)
        .sort((a, b) => costs[a] - costs[b]);
      // A cheap anchor may be enough by itself; a dear one needs the others, loaded beside it,
      // and finds many posts, the first of which the front shows.
      const together = costs[anchor] > LONG_LIST;
      const pending = together ? offsets.map((j) => placesAtOffset(keys[j])) : null;
      if (together && toc.front > 0) load("f0").catch(() => {});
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

  async function placesAtOffset(keys) {
    return mergedPlaces((await listsOf(keys)).map(placesOf));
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

  // --- Order and texts --------------------------------------------------------------------

  // A post as shown: its id, the page of its thread, its label, time and texts.
  const postOf = (id, flat, k) =>
    ({ id, path: flat[k], label: flat[k + 1], time: flat[k + 2], text: flat[k + 3] });

  async function textsOf(found) {
    const ids = Array.from(found);
    const chunks = new Map();
    await Promise.all(Array.from(new Set(ids.map((id) => Math.floor(id / toc.texts))), async (n) => {
      chunks.set(n, await load(chunkName(n)));
    }));
    return ids.map((id) => postOf(id, chunks.get(Math.floor(id / toc.texts)), (id % toc.texts) * 4));
  }

  // Of the posts `ids`, those whose texts hold the query.
  async function readToBeSure(ids, query) {
    const posts = await textsOf(ids);
    return ids.filter((id, k) => fold(posts[k].text).indexOf(query) >= 0);
  }

  // The index's order of a few posts, from the threads chunks: the thread with the latest post
  // first (threads of one time by their first posts, those that begin a ring of replies last),
  // each thread's posts in tree order.
  async function sortedByThreads(found) {
    const ids = Array.from(found);
    const chunks = new Map();
    await Promise.all(Array.from(new Set(ids.map((id) => Math.floor(id / toc.threads))), async (n) => {
      const [latest, text] = await load("m" + n);
      const numbers = new Numbers(text);
      const entries = [];
      for (let k = 0; numbers.more(); k += 1) {
        const back = numbers.next();
        const place = numbers.next();
        const last = latest - numbers.next();
        const root = n * toc.threads + k - (back & 1 ? -(back + 1) / 2 : back / 2);
        entries.push({ root, place: place >> 1, ring: place & 1, last });
      }
      chunks.set(n, entries);
    }));
    const keyed = ids.map((id) => [id, chunks.get(Math.floor(id / toc.threads))[id % toc.threads]]);
    keyed.sort(([, a], [, b]) =>
      b.last - a.last || a.ring - b.ring || a.root - b.root || a.place - b.place);
    return keyed.map(([id]) => id);
  }

  // The posts found, put in order as far as they are shown: first `pinned`, the posts of the
  // number a query asked for, then the rest from the front, which holds the first posts of the
  // index's order with their texts, then from the order's parts, or for a few posts left from
  // their threads.
  class Ordered {
    constructor(ids, pinned = []) {
      const skipped = new Set(pinned.map((post) => post.id));
      this.pinned = pinned;
      this.ids = skipped.size > 0 ? ids.filter((id) => !skipped.has(id)) : ids;
      this.total = pinned.length + this.ids.length;
      this.found = new Uint8Array(toc.posts);
      for (const id of this.ids) this.found[id] = 1;
      this.ordered = [];     // ids in order
      this.posts = new Map();  // id -> post, those whose texts are here
      this.front = 0;        // front parts read
      this.order = 0;        // order parts read
      this.sorted = false;   // the rest put in order by their threads
    }
    async first(wanted) {
      const rest = await this.firstFound(Math.max(0, wanted - this.pinned.length));
      return this.pinned.slice(0, wanted).concat(rest);
    }
    async firstFound(wanted) {
      wanted = Math.min(wanted, this.ids.length);
      if (this.ids.length <= BY_THREADS && !this.sorted) {
        this.ordered = await sortedByThreads(this.ids);
        this.sorted = true;
      }
      while (this.ordered.length < wanted && this.front < toc.front) {
        const flat = await load("f" + this.front);
        this.front += 1;
        for (let k = 0; k < flat.length; k += 5) {
          if (!this.found[flat[k]]) continue;
          this.ordered.push(flat[k]);
          this.posts.set(flat[k], postOf(flat[k], flat, k + 1));
        }
      }
      if (this.ordered.length < wanted && !this.sorted && this.ids.length - this.ordered.length <= BY_THREADS) {
        const seen = new Set(this.ordered);
        this.ordered = this.ordered.concat(await sortedByThreads(this.ids.filter((id) => !seen.has(id))));
        this.sorted = true;
      }
      while (this.ordered.length < wanted && !this.sorted && this.order < toc.order) {
        const numbers = [];
        for (let n = this.order; n < Math.min(toc.order, this.order + PARTS_AT_ONCE); n += 1) numbers.push(n);
        this.order += numbers.length;
        const parts = await Promise.all(numbers.map((n) => load("o" + n)));
        for (const text of parts) {
          const ids = new Numbers(text);
          for (let id = 0; ids.more();) {
            const step = ids.next();
            id += step & 1 ? -(step + 1) / 2 : step / 2;
            if (this.found[id]) this.ordered.push(id);
          }
        }
      }
      const shown = this.ordered.slice(0, wanted);
      const missing = shown.filter((id) => !this.posts.has(id));
      (await textsOf(missing)).forEach((post) => this.posts.set(post.id, post));
      return shown.map((id) => this.posts.get(id));
    }
  }

  // --- Posts by number --------------------------------------------------------------------

  let numberRanges = null;

  // The posts numbered `value` (by id: a repeated number's posts in their order), with their
  // texts, from the text chunks whose range of numbers holds it.
  async function postsNumbered(value) {
    if (!numberRanges) {
      numberRanges = load("n").then(([perChunk, text]) => {
        const least = [];
        const greatest = [];
        const numbers = new Numbers(text);
        for (let low = 0; numbers.more();) {
          const step = numbers.next();
          low += step % 2 ? -(step + 1) / 2 : step / 2;
          least.push(low);
          greatest.push(low + numbers.next());
        }
        return { perChunk, least, greatest };
      });
    }
    const { perChunk, least, greatest } = await numberRanges;
    const chunks = [];
    least.forEach((low, c) => { if (low <= value && value <= greatest[c]) chunks.push(c); });
    const flats = await Promise.all(chunks.map((c) => load(chunkName(c))));
    const posts = [];
    chunks.forEach((c, k) => {
      const flat = flats[k];
      for (let at = 0; at < flat.length; at += 4)
        // A label is the number's five-digit form, "-2"... after it for a repeated number.
        if (parseInt(flat[at + 1], 10) === value) posts.push(postOf(c * perChunk + at / 4, flat, at));
    });
    return posts;
  }

  // The number a query of digits alone asks for (folded: full-width digits too), else null.
  const numberAsked = (query) => (/^[0-9]+$/.test(query) ? Number(query) : null);

  const fiveDigits = (value) => String(value).padStart(5, "0");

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
    if (length > 0) {
      const mark = document.createElement("mark");
      mark.textContent = flat(text.slice(at, at + length));
      paragraph.appendChild(mark);
    }
    paragraph.appendChild(document.createTextNode(flat(text.slice(at + length, to)) +
      (to < fieldEnd ? "…" : "")));
    return paragraph;
  }

  function item(post, query) {
    const fields = post.text.split(FIELD);
    const entry = document.createElement("li");
    const anchor = document.createElement("a");
    anchor.href = "threads/" + post.path + "#p" + post.label;
    anchor.textContent = post.label + " " + (fields[1] || "(無題)");
    entry.appendChild(anchor);
    entry.appendChild(span("meta", (fields[0] || "") + " " + post.time));
    // A post found by its number alone shows the start of its body.
    const hit = hitIn(post.text, query);
    const body = post.text.indexOf(FIELD, post.text.indexOf(FIELD) + 1) + 1;
    entry.appendChild(hit ? snippet(post.text, hit.begin, hit.end - hit.begin) : snippet(post.text, body, 0));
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
    if (posts.length < ordered.total) {
      moreButton = document.createElement("button");
      moreButton.type = "button";
      moreButton.className = "more";
      moreButton.textContent = "さらに表示 (残り " + (ordered.total - posts.length) + " 件)";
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
      const ordered = await foundFor(query);
      if (token !== current) return ordered.total;
      await showMore(token, ordered, query, 0);
      if (token !== current) return ordered.total;
      setStatus(ordered.total === 0 ? "見つかりません" : ordered.total + " 件");
      return shown(ordered.total);
    } catch (error) {
      if (token === current) failure();
      throw error;
    } finally {
      clearTimeout(slow);
    }
  }

  // The posts a query finds: those of the number it asks for first.
  async function foundFor(query) {
    const number = numberAsked(query);
    const [ids, pinned] = await Promise.all([find(query), number === null ? [] : postsNumbered(number)]);
    return new Ordered(ids, pinned);
  }

  // Every post found, in order, as "thread file#anchor" below threads/.
  async function links(text) {
    await tocLoaded;
    const query = cleaned(text);
    if (query === "") return [];
    const ordered = await foundFor(query);
    const posts = await ordered.first(ordered.total);
    return posts.map((post) => post.path + "#p" + post.label);
  }

  // --- The search page --------------------------------------------------------------------

  function startSearchPage() {
    window.quorvelSearch = { run, links, fold };

    // The address follows the query, so that a search can be shared, and Back from a post
    // found (which may load the page again, as from file://) finds it there.
    const follow = (text) => {
      const address = new URL(window.location.href);
      if (text.trim() === "") address.searchParams.delete("q");
      else address.searchParams.set("q", text);
      address.hash = "";
      if (address.href !== window.location.href) history.replaceState(history.state, "", address.href);
    };
    const start = (event) => {
      if (event) event.preventDefault();
      follow(input.value);
      run(input.value).catch(() => {});
    };
    form.addEventListener("submit", start);
    input.addEventListener("input", () => start());

    // Typing on arrival goes into the box, unless the reader has gone elsewhere meanwhile.
    // After a frame, when the box's autofocus has had its turn: a focus before it blocks it.
    const focusBox = () => requestAnimationFrame(() => {
      const active = document.activeElement;
      if (active && active !== document.body && active !== document.documentElement) return;
      input.focus();
      input.setSelectionRange(input.value.length, input.value.length);
    });
    tocLoaded = load("index").then((index) => {
      prepare(index);
      focusBox();
      document.documentElement.setAttribute("data-search-ready", "1");
      if (window.performance && performance.mark) performance.mark("quorvel-search-ready");
    });
    tocLoaded.catch(failure);
    const asked = new URLSearchParams(window.location.search).get("q");
    if (asked) {
      input.value = asked;
      start();
    }
  }

  // --- The number box of the index pages --------------------------------------------------

  function startNumberBox() {
    const say = (text) => { gotoStatus.textContent = text; };
    let asking = 0;
    gotoForm.addEventListener("submit", async (event) => {
      event.preventDefault();
      const token = asking += 1;
      const value = numberAsked(fold(gotoInput.value.trim()));
      if (value === null) {
        say("番号を数字で入れてください");
        return;
      }
      say("");
      try {
        const posts = await postsNumbered(value);
        if (token !== asking) return;
        if (posts.length === 0) {
          say("番号 " + fiveDigits(value) + " の投稿はありません");
        } else if (posts.length === 1) {
          window.location.href = "threads/" + posts[0].path + "#p" + posts[0].label;
        } else {
          // A repeated number: its posts, listed first by the search.
          window.location.href = "search.html?q=" + encodeURIComponent(String(value));
        }
      } catch (error) {
        if (token === asking) say("検索の索引を読み込めません");
      }
    });
    gotoForm.hidden = false;
    document.documentElement.setAttribute("data-goto-ready", "1");
  }

  if (gotoForm && gotoInput && gotoStatus) startNumberBox();
  if (form && input && status && list) startSearchPage();
})();
