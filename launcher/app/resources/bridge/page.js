// window.external for the launcher's page, injected into the top frame before
// any page script runs. Each method hands its arguments, converted as the
// launcher declares them, to the relay in the launcher's own script world.
(function () {
  'use strict';
  var origins = @ORIGINS@;
  var defaultPorts = { 'http:': '80', 'https:': '443' };
  var port = location.port || defaultPorts[location.protocol] || '';
  var here = location.protocol + '//' + location.hostname.toLowerCase() + (port ? ':' + port : '');
  if (origins.indexOf(here) < 0) return;

  function send(method, args) {
    document.dispatchEvent(new CustomEvent('zanth-bridge-call',
      { detail: JSON.stringify({ method: method, args: args }) }));
  }
  function text(value) { return value === null || value === undefined ? null : String(value); }

  var external = Object.freeze({
    LauncherHidden: function () { send('LauncherHidden', []); },
    LauncherClose: function () { send('LauncherClose', []); },
    SetType: function (n) { send('SetType', [n | 0]); },
    GetType: function () { return @TYPE@; },
    SetData: function (data, number) { send('SetData', [text(data), number & 0xFFFF]); },
    ExecutePatch: function (variant) { send('ExecutePatch', [!!variant]); },
    CancelPatch: function () { send('CancelPatch', []); },
    ExecuteClient: function (token) { send('ExecuteClient', [text(token)]); }
  });
  Object.defineProperty(window, 'external', { value: external, writable: false, configurable: false });
})();
