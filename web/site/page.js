// The page around the game: WebGL 2 check, pixel ratio cap, loading bar, audio unlock, offline
// cache, and the automation seam (?script=PATH, window.runnerScript).
(function () {
  "use strict";
  var MAX_PIXEL_RATIO = 2;  // a DPR-3 phone draws at 2x: 44% of the pixels, still sharp
  var message = document.getElementById("message");
  var bar = document.querySelector("#bar > div");
  var canvas = document.getElementById("canvas");

  function fail(text) {
    document.body.classList.remove("done");
    message.textContent = text;
    bar.parentNode.style.display = "none";
  }

  var NO_WEBGL2 = "This game needs WebGL 2, which this browser does not offer (or has turned off). " +
                  "A current Chrome, Firefox or Safari runs it.";
  if (typeof WebGL2RenderingContext === "undefined") {
    fail(NO_WEBGL2);
    return;
  }

  // The game reads the ratio for the size of its canvas; a capped one keeps the frame cheap.
  var realRatio = window.devicePixelRatio || 1;
  try {
    Object.defineProperty(window, "devicePixelRatio", {
      configurable: true,
      get: function () { return Math.min(realRatio, MAX_PIXEL_RATIO); }
    });
  } catch (e) { /* an old browser keeps its own ratio */ }

  var params = new URLSearchParams(location.search);
  var args = [];
  if (params.has("script")) args.push("--script", params.get("script"));
  if (params.has("seed")) args.push("--seed", params.get("seed"));

  var ready = false;
  var readyWaiters = [];
  window.Module = {
    canvas: canvas,
    preRun: [function () {
      // Making the audio context takes tens of milliseconds: it is made here, while the page
      // waits for the GPU anyway, and the game's audio (SDL) takes this one instead of its own.
      if (!Module.SDL2) Module.SDL2 = {};
      if (!Module.SDL2.audioContext) {
        var Context = window.AudioContext || window.webkitAudioContext;
        try { if (Context) Module.SDL2.audioContext = new Context(); } catch (e) { /* SDL tries again */ }
      }
    }],
    // The game boots (window, tables, first scene) as soon as it and its saved game are loaded,
    // while the GPU starts; then it asks for its GL context, which it makes only once WebGL 2 is
    // known to work (below). Without WebGL 2 it never starts.
    runnerWhenGpuReady: function (go) { if (makeContext()) go(); },
    // The game runs its frames (or has run its script, or stopped).
    runnerStarted: function () {
      ready = true;
      document.body.classList.add("done");
      readyWaiters.forEach(function (f) { f(); });
      readyWaiters = [];
    },
    // The game's first frame is drawn; the next animation frame sees it on screen (the web
    // benchmark reads the time).
    runnerFirstFrameDrawn: function () {
      requestAnimationFrame(function () {
        window.runnerFirstFrame = performance.now();
        registerServiceWorker();
      });
    },
    arguments: args,
    print: function (text) { console.log(text); },
    printErr: function (text) { console.error(text); },
    setStatus: function (text) {
      // "Downloading data... (done/total)"
      var m = /\((\d+(\.\d+)?)\/(\d+)\)/.exec(text || "");
      if (m) bar.style.width = (100 * Number(m[1]) / Math.max(1, Number(m[3]))).toFixed(1) + "%";
    },
    monitorRunDependencies: function () {},
    onAbort: function (what) { fail("The game stopped: " + what); },
    quit: function (status) { if (status !== 0) fail("The game stopped (" + status + ")."); }
  };

  // Runs a script (the commands of docs/AUTOMATION.md) against the game between two frames;
  // resolves with its exit code once its saves are in IndexedDB ("runner:script-end RC" is logged).
  window.runnerScript = function (text) {
    return new Promise(function (resolve) {
      function go() {
        var rc = Module.ccall("runner_run_script", "number", ["string"], [String(text)]);
        Module.runnerStorageSettled().then(function () { resolve(rc); });
      }
      if (ready) go(); else readyWaiters.push(go);
    });
  };

  // Phones let audio start only from a gesture, and count touchend (not touchstart) as one; the
  // others are the desktop's gestures.
  function unlockAudio() {
    var ctxs = [];
    if (window.SDL2 && SDL2.audioContext) ctxs.push(SDL2.audioContext);
    if (Module.SDL2 && Module.SDL2.audioContext) ctxs.push(Module.SDL2.audioContext);
    ctxs.forEach(function (c) { if (c.state === "suspended") c.resume(); });
  }
  ["touchstart", "touchend", "mousedown", "mouseup", "keydown", "keyup"].forEach(function (type) {
    window.addEventListener(type, unlockAudio, { passive: true });
  });
  // No page zoom or scroll from a gesture the game does not use.
  document.addEventListener("gesturestart", function (e) { e.preventDefault(); });
  document.addEventListener("dblclick", function (e) { e.preventDefault(); });

  // The offline copy downloads the whole game a second time: it waits until the game is on screen
  // instead of sharing the first visit's bandwidth with it.
  function registerServiceWorker() {
    if (!("serviceWorker" in navigator) || location.protocol === "file:") return;
    navigator.serviceWorker.register("sw.js").catch(function () { /* no offline start, nothing else lost */ });
  }

  // The game's WebGL 2 context: the game's own canvas, with the attributes the game asks for, so
  // that the game gets this very context instead of paying for a second one. Without one the game
  // never starts. A browser's first context is slow to make (over half a second on a software
  // renderer right after the browser starts), nearly all of it the GPU side's own start-up: it is
  // asked for once the game has booted, when this thread has nothing else left to do, and it is
  // the only one (a throwaway context made earlier, in a worker, only took the GPU's time).
  // The canvas shows the page's colour until the game's first frame.
  function makeContext() {
    var probe = canvas.getContext("webgl2", { alpha: false, depth: true, stencil: false, antialias: false,
                                              premultipliedAlpha: true, preserveDrawingBuffer: false });
    if (!probe) {
      fail(NO_WEBGL2);
      return false;
    }
    probe.clearColor(27 / 255, 42 / 255, 74 / 255, 1);
    probe.clear(probe.COLOR_BUFFER_BIT);
    return true;
  }

  var script = document.createElement("script");
  script.src = "runner.js";
  script.onerror = function () { fail("The game could not be downloaded. Check the connection and reload."); };
  document.body.appendChild(script);
})();
