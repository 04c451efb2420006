// Keeps the game for a second and an offline visit: every file of this build is cached on install,
// served from the cache first, and the caches of older builds are dropped. The build's name below
// is filled in when the site is laid out.
var BUILD = "@BUILD@";
var FILES = ["./", "runner.html", "page.js", "runner.js", "runner.wasm", "runner.data", "manifest.webmanifest",
             "icons/icon-192.png", "icons/icon-512.png"];
var CACHE = "runner-" + BUILD;

self.addEventListener("install", function (event) {
  event.waitUntil(caches.open(CACHE).then(function (cache) { return cache.addAll(FILES); })
    .then(function () { return self.skipWaiting(); }));
});

self.addEventListener("activate", function (event) {
  event.waitUntil(caches.keys().then(function (keys) {
    return Promise.all(keys.filter(function (k) { return k.indexOf("runner-") === 0 && k !== CACHE; })
      .map(function (k) { return caches.delete(k); }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener("fetch", function (event) {
  if (event.request.method !== "GET") return;
  var url = new URL(event.request.url);
  if (url.origin !== self.location.origin) return;
  // The page's address carries the script seam's query: the page itself is the same file.
  var key = url.pathname.endsWith("/runner.html") || url.pathname.endsWith("/") ? new Request(url.pathname) : event.request;
  event.respondWith(caches.open(CACHE).then(function (cache) {
    return cache.match(key).then(function (hit) {
      return hit || fetch(event.request);
    });
  }));
});
