// Reports what the page sees to the test's server, one POST after another so
// they arrive in the order they happened.
var reports = Promise.resolve();
function report(event) {
  var body = JSON.stringify(event);
  reports = reports.then(function () {
    return fetch('/report', { method: 'POST', body: body }).catch(function () {});
  });
}
