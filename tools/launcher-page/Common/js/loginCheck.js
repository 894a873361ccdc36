// Keeps the login for this launcher session in sessionStorage and, when the
// page is loaded again (a reload inside the launcher), shows the player as
// logged in instead of the empty login form.
(function () {
  'use strict';

  var KEY = 'zanth.login';

  function storage() {
    try {
      return window.sessionStorage;  // may throw where storage is disabled
    } catch (error) {
      return null;
    }
  }

  function read() {
    var store = storage();
    if (!store) return null;
    try {
      var saved = JSON.parse(store.getItem(KEY));
      return saved && typeof saved === 'object' ? saved : null;
    } catch (error) {
      return null;
    }
  }

  function keep(session) {
    var store = storage();
    if (!store) return;
    try {
      store.setItem(KEY, JSON.stringify({
        id: session.id, token: session.token, type: session.type, server: session.server
      }));
    } catch (error) {
      // Storage full or refused: the login simply lasts until the page reloads.
    }
  }

  function forget() {
    var store = storage();
    if (store) store.removeItem(KEY);
  }

  window.ZanthLoginStore = { keep: keep, forget: forget };

  var saved = read();
  if (saved && window.ZanthPage && !window.ZanthPage.restoreLogin(saved)) forget();
})();
