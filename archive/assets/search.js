// The web archive's one script: search in the browser, with no server. The index comes as
// script files (search/NNNN.js, each calling quorvelShard), since pages opened from file://
// may not fetch(). Posts are found by substring, so Japanese needs no word breaks; letter case
// is ignored. Every text is put into the page as text, never as markup.
(function () {
  "use strict";

  var PER_PAGE = 100;
  var FIELD = "\u001f";
  var POST = "\u001e";
  var form = document.getElementById("search");
  var input = document.getElementById("query");
  var status = document.getElementById("status");
  var list = document.getElementById("results");
  if (!form || !input || !status || !list) return;

  var expected = Number(document.body.getAttribute("data-shards")) || 0;
  var shards = [];
  var loaded = 0;
  var failed = false;
  var hits = [];
  var shown = 0;
  var moreButton = null;

  // The same length as the text, so that places in the folded text are places in the text:
  // U+0130 is the one character whose lower case is longer.
  function fold(text) {
    return text.replace(/\u0130/g, "I").toLowerCase();
  }

  window.quorvelShard = function (number, links, times, text) {
    var starts = [0];
    for (var at = text.indexOf(POST); at >= 0; at = text.indexOf(POST, at + 1)) starts.push(at + 1);
    shards[number] = { links: links, times: times, text: text, folded: fold(text), starts: starts };
    loaded += 1;
    if (loaded === expected) ready();
  };

  function setStatus(text) {
    status.textContent = text;
  }

  function ready() {
    input.disabled = false;
    setStatus("");
    document.documentElement.setAttribute("data-search-ready", "1");
    if (window.performance && performance.mark) performance.mark("quorvel-search-ready");
    var asked = new URLSearchParams(window.location.search).get("q");
    if (asked) {
      input.value = asked;
      run(asked);
    }
  }

  // The post whose text holds place `at`: the last start at or before it.
  function postAt(starts, at) {
    var low = 0;
    var high = starts.length - 1;
    while (low < high) {
      var middle = (low + high + 1) >> 1;
      if (starts[middle] <= at) low = middle;
      else high = middle - 1;
    }
    return low;
  }

  function find(query) {
    var found = [];
    for (var s = 0; s < shards.length; s += 1) {
      var shard = shards[s];
      if (!shard) continue;
      var at = shard.folded.indexOf(query);
      while (at >= 0) {
        var post = postAt(shard.starts, at);
        found.push({ shard: shard, post: post, at: at });
        // One hit per post: go on behind it.
        if (post + 1 >= shard.starts.length) break;
        at = shard.folded.indexOf(query, shard.starts[post + 1]);
      }
    }
    return found;
  }

  function span(className, text) {
    var element = document.createElement("span");
    element.className = className;
    element.textContent = text;
    return element;
  }

  function isLowHalf(text, at) {
    var unit = text.charCodeAt(at);
    return unit >= 0xdc00 && unit <= 0xdfff;
  }

  // The field of the post that holds the hit, cut around it, the hit marked.
  function snippet(hit, length) {
    var shard = hit.shard;
    var begin = shard.starts[hit.post];
    var fieldBegin = shard.text.lastIndexOf(FIELD, hit.at);
    if (fieldBegin < begin) fieldBegin = begin;
    else fieldBegin += 1;
    var fieldEnd = shard.text.indexOf(FIELD, hit.at);
    var postEnd = shard.text.indexOf(POST, hit.at);
    if (postEnd < 0) postEnd = shard.text.length;
    if (fieldEnd < 0 || fieldEnd > postEnd) fieldEnd = postEnd;
    var from = Math.max(fieldBegin, hit.at - 40);
    var to = Math.min(fieldEnd, hit.at + length + 80);
    // A character outside the BMP is two UTF-16 units: the cut goes around it, never through.
    if (isLowHalf(shard.text, from)) from -= 1;
    if (isLowHalf(shard.text, to)) to += 1;
    var paragraph = document.createElement("p");
    paragraph.className = "snippet";
    var flat = function (text) { return text.replace(/\n/g, " "); };
    paragraph.appendChild(document.createTextNode((from > fieldBegin ? "…" : "") +
      flat(shard.text.slice(from, hit.at))));
    var mark = document.createElement("mark");
    mark.textContent = flat(shard.text.slice(hit.at, hit.at + length));
    paragraph.appendChild(mark);
    paragraph.appendChild(document.createTextNode(flat(shard.text.slice(hit.at + length, to)) +
      (to < fieldEnd ? "…" : "")));
    return paragraph;
  }

  function item(hit, length) {
    var shard = hit.shard;
    var begin = shard.starts[hit.post];
    var end = hit.post + 1 < shard.starts.length ? shard.starts[hit.post + 1] - 1 : shard.text.length;
    var fields = shard.text.slice(begin, end).split(FIELD);
    var link = shard.links[hit.post];
    var number = link.slice(link.indexOf("#p") + 2);
    var entry = document.createElement("li");
    var anchor = document.createElement("a");
    anchor.href = "threads/" + link;
    anchor.textContent = number + " " + (fields[1] || "(無題)");
    entry.appendChild(anchor);
    entry.appendChild(span("meta", (fields[0] || "") + " " + shard.times[hit.post]));
    entry.appendChild(snippet(hit, length));
    return entry;
  }

  function showMore(length) {
    var end = Math.min(hits.length, shown + PER_PAGE);
    var part = document.createDocumentFragment();
    for (; shown < end; shown += 1) part.appendChild(item(hits[shown], length));
    list.appendChild(part);
    if (moreButton) {
      moreButton.remove();
      moreButton = null;
    }
    if (shown < hits.length) {
      moreButton = document.createElement("button");
      moreButton.type = "button";
      moreButton.className = "more";
      moreButton.textContent = "さらに表示 (残り " + (hits.length - shown) + " 件)";
      moreButton.addEventListener("click", function () { showMore(length); });
      list.after(moreButton);
    }
  }

  // Searches and shows the first results; returns the number of posts found.
  function run(text) {
    var query = fold(text.replace(/[\u0000-\u001f\u007f]/g, "").trim());
    list.replaceChildren();
    if (moreButton) {
      moreButton.remove();
      moreButton = null;
    }
    hits = [];
    shown = 0;
    if (query === "") {
      setStatus("");
      return 0;
    }
    hits = find(query);
    setStatus(hits.length === 0 ? "見つかりません" : hits.length + " 件");
    showMore(query.length);
    return hits.length;
  }

  window.quorvelSearch = { run: run };

  form.addEventListener("submit", function (event) {
    event.preventDefault();
    run(input.value);
  });
  input.addEventListener("input", function () {
    if (loaded === expected) run(input.value);
  });

  input.disabled = true;
  if (expected === 0) {
    ready();
    return;
  }
  setStatus("索引を読み込んでいます…");
  for (var n = 0; n < expected; n += 1) {
    var script = document.createElement("script");
    script.src = "search/" + String(n + 1).padStart(4, "0") + ".js";
    script.onerror = function () {
      if (failed) return;
      failed = true;
      setStatus("検索の索引を読み込めません");
    };
    document.head.appendChild(script);
  }
})();
