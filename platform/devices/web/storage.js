// The game directory in IndexedDB, in the layout of emscripten's IDBFS (a database named
// after the directory, one "FILE_DATA" store keyed by path, entries of timestamp, mode
// and contents). It is read once before the program starts and written back by the
// game directory's fsync, which the record's crash-safe replacement calls: each write is
// one transaction holding the whole directory, so a reload or a closed tab in the middle
// leaves the state before it or the state after it. IDBFS's own transfer is not used:
// it compares timestamps of a millisecond (two records written within one would be lost)
// and it drops the errors of a refused or full store.
mergeInto(LibraryManager.library, {
  $GameDir__deps: ['$FS', '$IDBFS'],
  $GameDir: {
    STORE: 'FILE_DATA',
    VERSION: 21,
    db: null,
    dir: '',

    // Opens the store and loads its files under `dir`; callback(true) when the record
    // will be kept, callback(false) when there is no store (the directory stays in
    // memory for this visit).
    load: function(dir, callback) {
      GameDir.dir = dir;
      var req = null;
      try {
        req = window.indexedDB.open(dir, GameDir.VERSION);
      } catch (e) {
        return callback(false);
      }
      req.onupgradeneeded = function(e) {
        var db = e.target.result;
        var tx = e.target.transaction;
        var store = db.objectStoreNames.contains(GameDir.STORE) ? tx.objectStore(GameDir.STORE)
                                                                : db.createObjectStore(GameDir.STORE);
        if (!store.indexNames.contains('timestamp')) store.createIndex('timestamp', 'timestamp', {unique: false});
      };
      req.onerror = function(e) {
        e.preventDefault();
        callback(false);
      };
      req.onsuccess = function() {
        var db = req.result;
        var entries = [];
        var tx = null;
        try {
          tx = db.transaction([GameDir.STORE], 'readonly');
        } catch (e) {
          return callback(false);
        }
        tx.objectStore(GameDir.STORE).openCursor().onsuccess = function(e) {
          var cursor = e.target.result;
          if (!cursor) return;
          if (typeof cursor.key === 'string' && cursor.key.startsWith(dir + '/')) entries.push([cursor.key, cursor.value]);
          cursor.continue();
        };
        tx.onabort = function() { callback(false); };
        tx.oncomplete = function() {
          FS.mount(IDBFS, {}, dir);
          // Directories sort before what they hold.
          entries.sort(function(a, b) { return a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0; });
          entries.forEach(function(item) {
            var path = item[0];
            var entry = item[1];
            try {
              if (FS.isDir(entry.mode)) {
                FS.mkdirTree(path, entry.mode);
              } else if (FS.isFile(entry.mode)) {
                FS.writeFile(path, entry.contents, {canOwn: true});
                FS.chmod(path, entry.mode);
              } else {
                return;
              }
              FS.utime(path, entry.timestamp, entry.timestamp);
            } catch (e) {
              // An entry that cannot be made is left out, as a damaged file would be.
            }
          });
          GameDir.db = db;
          callback(true);
        };
      };
    },

    // From here the directory stays in memory for this visit: nothing more is stored.
    forget: function() {
      if (GameDir.db) GameDir.db.close();
      GameDir.db = null;
    },

    // Reads the file `name` of the directory afresh from the store (another tab may have
    // replaced it), then callback(). Without a store, or with nothing stored under that
    // name yet, the copy in memory stays. Where the store cannot be read, that copy cannot
    // stand for the stored one: it is made unreadable until the lock is let go (spoil).
    refresh: function(name, callback) {
      var db = GameDir.db;
      if (!db) return callback();
      var path = GameDir.dir + '/' + name;
      var entry = null;
      var tx = null;
      function failed(err) {
        GameDir.spoil(path, err || new Error('the stored ' + name + ' could not be read'));
        callback();
      }
      try {
        tx = db.transaction([GameDir.STORE], 'readonly');
        tx.objectStore(GameDir.STORE).get(path).onsuccess = function(e) { entry = e.target.result; };
      } catch (e) {
        return failed(e);
      }
      tx.oncomplete = function() {
        if (!entry) return callback();
        try {
          if (!FS.isFile(entry.mode) || !entry.contents) throw new Error('the stored ' + name + ' is no file');
          FS.writeFile(path, entry.contents);
          FS.utime(path, entry.timestamp, entry.timestamp);
        } catch (e) {
          return failed(e);
        }
        callback();
      };
      tx.onabort = function() { failed(tx.error); };
    },

    // Files whose fresh read failed, by path, with why: until their lock is let go (settle)
    // reading one fails as a disk error does, so the program ends with its run-time error
    // as it would on the desktop, and the page is told; and a store, which would write the
    // older copy back over what another tab stored, fails with it.
    stale: {},
    readGuard: false,

    spoil: function(path, err) {
      if (!GameDir.readGuard) {
        GameDir.readGuard = true;
        var read = FS.read;
        FS.read = function(stream) {
          var stale = GameDir.stale[stream.path];
          if (stale) {
            var tell = Module.onStoreUnreadable || Module.onStoreRefused;
            if (tell) tell(stale.error);
            throw new FS.ErrnoError({{{ cDefine('EIO') }}});
          }
          return read.apply(this, arguments);
        };
      }
      // A missing file would be made afresh from nothing: one is put there to fail on.
      var made = false;
      try {
        if (!FS.analyzePath(path).exists) {
          FS.writeFile(path, '');
          made = true;
        }
      } catch (e) {
        // Then the program finds no file, and its creation is refused by the store.
      }
      GameDir.stale[path] = {error: err, made: made};
    },

    // The lock named `name` let go: its file reads as it is again, and one put there only
    // to fail on goes.
    settle: function(name) {
      var path = GameDir.dir + '/' + name;
      var stale = GameDir.stale[path];
      if (!stale) return;
      delete GameDir.stale[path];
      if (stale.made) {
        try {
          FS.unlink(path);
        } catch (e) {
          // Already gone.
        }
      }
    },

    // Writes the whole directory back in one transaction; callback(null) once it has
    // completed, callback(error) when the store refused it (then nothing of it is kept).
    store: function(callback) {
      var db = GameDir.db;
      var dir = GameDir.dir;
      var tx = null;
      try {
        tx = db.transaction([GameDir.STORE], 'readwrite');
      } catch (e) {
        return callback(e);
      }
      var finished = false;
      function end(err) {
        if (finished) return;
        finished = true;
        callback(err);
      }
      tx.oncomplete = function() { end(null); };
      tx.onabort = function() { end(tx.error || new Error('aborted')); };
      var store = tx.objectStore(GameDir.STORE);
      var here = {};
      try {
        (function walk(path) {
          FS.readdir(path).forEach(function(name) {
            if (name === '.' || name === '..') return;
            var child = path + '/' + name;
            var st = FS.stat(child);
            if (FS.isDir(st.mode)) {
              here[child] = true;
              store.put({timestamp: st.mtime, mode: st.mode}, child);
              walk(child);
            } else if (FS.isFile(st.mode)) {
              here[child] = true;
              store.put({timestamp: st.mtime, mode: st.mode, contents: FS.readFile(child)}, child);
            }
          });
        })(dir);
        store.getAllKeys().onsuccess = function(e) {
          e.target.result.forEach(function(key) {
            if (typeof key === 'string' && key.startsWith(dir + '/') && !here[key]) store.delete(key);
          });
        };
      } catch (e) {
        try { tx.abort(); } catch (ignored) {}
        end(e);
      }
    },
  },

  // fsync of anything in the stored game directory stores it, and returns only once the
  // store has it. A refused or full store is EIO, the disk error the program reports.
  fd_sync__deps: ['$FS', '$GameDir'],
  fd_sync__sig: 'ii',
  fd_sync: function(fd) {
    var stream = FS.getStream(fd);
    if (!stream) return {{{ cDefine('EBADF') }}};
    if (!GameDir.db || stream.node.mount.mountpoint !== GameDir.dir) return 0;
    return Asyncify.handleSleep(function(wakeUp) {
      GameDir.store(function(err) {
        if (err && Module.onStoreRefused) Module.onStoreRefused(err);
        // The page offers what was just kept (a game's replay).
        if (!err && Module.onStored) Module.onStored();
        wakeUp(err ? {{{ cDefine('EIO') }}} : 0);
      });
    });
  },
});
