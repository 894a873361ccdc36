// The launcher's own script world in the top frame: relays the page's bridge
// calls and the clicks on the launcher's elements to the window, but only
// while the frame shows a page of an allowed origin. The page's scripts
// cannot see or change anything here.
(function () {
  'use strict';
  var origins = @ORIGINS@;
  var clickIds = @CLICK_IDS@;
  var defaultPorts = { 'http:': '80', 'https:': '443' };

  function allowed() {
    var port = location.port || defaultPorts[location.protocol] || '';
    return origins.indexOf(location.protocol + '//' + location.hostname.toLowerCase() + (port ? ':' + port : '')) >= 0;
  }
  function post(message) {
    if (allowed()) window.webkit.messageHandlers.zanthBridge.postMessage(message);
  }

  document.addEventListener('zanth-bridge-call', function (event) {
    if (typeof event.detail === 'string') post(event.detail);
  }, true);

  // A click on a launcher element, or inside one, as its click event.
  document.addEventListener('click', function (event) {
    for (var node = event.target; node && node.nodeType === 1; node = node.parentElement) {
      if (node.id && clickIds.indexOf(node.id) >= 0) {
        post(JSON.stringify({ click: node.id, checked: !!node.checked }));
        return;
      }
    }
  }, true);
})();
