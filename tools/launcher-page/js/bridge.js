// The launcher's methods as the page calls them. Inside the launcher,
// window.external is defined before any page script runs; an ordinary browser
// has no window.external, or a legacy one without these methods, so every
// call is guarded and a missing bridge is reported, never thrown.
(function () {
  'use strict';

  var UINT16_MAX = 65535;

  function external() {
    try {
      return window.external;
    } catch (error) {
      return undefined;
    }
  }

  function hasMethod(name) {
    var ext = external();
    return !!ext && typeof ext[name] === 'function';
  }

  // Returns { ok, value }: ok is false when the method is missing or threw.
  function call(name, args) {
    if (!hasMethod(name)) return { ok: false };
    var ext = external();
    try {
      return { ok: true, value: ext[name].apply(ext, args) };
    } catch (error) {
      if (window.console) console.error('window.external.' + name + ' failed:', error);
      return { ok: false };
    }
  }

  function toUint16(value) {
    var n = Math.floor(Number(value));
    if (!isFinite(n) || n < 0) return 0;
    return Math.min(n, UINT16_MAX);
  }

  window.ZanthBridge = {
    // ExecutePatch is the launcher's own method that no browser has.
    available: hasMethod('ExecutePatch'),

    launcherHidden: function () { return call('LauncherHidden', []).ok; },
    launcherClose: function () { return call('LauncherClose', []).ok; },
    setType: function (type) { return call('SetType', [type | 0]).ok; },
    // The environment type, or null when it cannot be read.
    environmentType: function () {
      var result = call('GetType', []);
      var n = Number(result.value);
      return result.ok && Number.isInteger(n) && n >= 0 && n <= UINT16_MAX ? n : null;
    },
    setData: function (text, number) { return call('SetData', [String(text), toUint16(number)]).ok; },
    executePatch: function (variant) { return call('ExecutePatch', [!!variant]).ok; },
    cancelPatch: function () { return call('CancelPatch', []).ok; },
    executeClient: function (token) { return call('ExecuteClient', [String(token)]).ok; }
  };
})();
