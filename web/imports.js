// The functions the WebAssembly module imports from vornic.js, declared for the linker (the
// module is built without emscripten's runtime, so these bodies are never used).
mergeInto(LibraryManager.library, {
  read: function (buf, n) {},
  write: function (buf, n) {},
});
