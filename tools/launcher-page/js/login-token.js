// ==========================================================================
// DEMO LOGIN - a real deployment replaces this one function.
//
// makeToken(id, password) returns the login token that the game client
// receives on its command line, or a Promise of it (for a call to the
// publisher's login server). To refuse a login, throw or reject with an Error:
// the login form shows its message. The page accepts only tokens made of
// letters, digits and . _ ~ + / = : - (base64, base64url, JWT and hex all
// fit), because the launcher passes the token to the game unquoted.
//
// A real deployment might write, for example:
//
//   function makeToken(id, password) {
//     return fetch('/api/login', {
//       method: 'POST',
//       headers: { 'Content-Type': 'application/json' },
//       body: JSON.stringify({ id: id, password: password })
//     }).then(function (response) {
//       if (!response.ok) throw new Error('아이디 또는 비밀번호가 올바르지 않습니다.');
//       return response.json();
//     }).then(function (answer) { return answer.token; });
//   }
//
// The demo below checks nothing: it makes the token itself, the base64url
// text of "id:unix time".
// ==========================================================================
function makeToken(id, password) {
  'use strict';
  if (!password) throw new Error('비밀번호를 입력해 주세요.');
  var bytes = new TextEncoder().encode(id + ':' + Math.floor(Date.now() / 1000));
  var binary = '';
  for (var i = 0; i < bytes.length; i++) binary += String.fromCharCode(bytes[i]);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
