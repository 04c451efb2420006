// Runs inside runner.js before the game: the data folder in IndexedDB, the script seam's console
// lines, and the page's hooks. The page (site/runner.html) sets Module up before loading runner.js.
(function () {
  var syncing = false;      // a copy to IndexedDB is under way
  var again = false;        // another save came while it was: copy once more when it ends
  var scheduled = false;    // a copy is asked for at the end of this frame
  var waiters = [];         // promises of "every save so far is in IndexedDB"

  function settled() {
    var w = waiters;
    waiters = [];
    w.forEach(function (resolve) { resolve(); });
  }

  function copyToIndexedDB() {
    scheduled = false;
    if (syncing) { again = true; return; }
    syncing = true;
    FS.syncfs(false, function (err) {
      syncing = false;
      if (err) {
        // Quota, private mode, a closed database: the saves are lost and the game is told so (it
        // keeps them, says so and writes them again at the next save).
        var why = "IndexedDB: " + (err && (err.name || err.message || err.errno) || err);
        again = false;
        Module.ccall("runner_storage_failed", null, ["string"], [String(why)]);
      }
      if (again) { again = false; copyToIndexedDB(); return; }
      if (!err) Module.ccall("runner_storage_synced", null, [], []);
      settled();
    });
  }

  // Called by the save store after each write; the copy runs as soon as the frame returns, so
  // several saves of one frame are one copy.
  Module["runnerStorageChanged"] = function () {
    if (scheduled) return;
    scheduled = true;
    Promise.resolve().then(copyToIndexedDB);
  };

  // Resolves once every save made so far has reached IndexedDB.
  Module["runnerStorageSettled"] = function () {
    if (!syncing && !scheduled) return Promise.resolve();
    return new Promise(function (resolve) { waiters.push(resolve); });
  };

  Module["runnerScriptEnded"] = function (rc) {
    Module["runnerStorageSettled"]().then(function () { console.log("runner:script-end " + rc); });
  };

  Module["preRun"] = Module["preRun"] || [];
  Module["preRun"].push(function () {
    FS.mkdir("/data");
    FS.mount(IDBFS, {}, "/data");
    addRunDependency("runner-data");
    FS.syncfs(true, function (err) {
      if (err) console.error("runner: the saved game could not be read from IndexedDB: " + err);
      removeRunDependency("runner-data");
    });
  });
})();
