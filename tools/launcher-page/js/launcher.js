// The page's side of the launcher: login, news, the update and reset layers,
// the start button, and the page functions the launcher calls by name on the
// global object, each with one text argument.
(function () {
  'use strict';

  var bridge = window.ZanthBridge;

  // Index: the environment type that GetType answers.
  var ENVIRONMENTS = [
    { name: '라이브', style: '' },
    { name: '코어 테스트', style: 'is-test' },
    { name: 'H 타입', style: 'is-test' },
    { name: '개발 페이지', style: 'is-development' },
    { name: '무인 패치', style: 'is-development' }
  ];
  var UNATTENDED_ENVIRONMENT = 4;
  // The launcher starts its unattended run only after an odd login type.
  var UNATTENDED_LOGIN_TYPE = 1;
  var LOGIN_TYPE_NAMES = ['ZANTH 계정', '통합 계정'];
  var LAYERS = { Patch: 'patchLayer', Reset: 'resetLayer' };
  // Account ids reach the UI tool's command line unquoted: no spaces.
  var ID_PATTERN = /^[A-Za-z0-9._@-]{2,32}$/;
  // Tokens reach the game's command line unquoted.
  var TOKEN_PATTERN = /^[A-Za-z0-9._~+\/=:-]{1,4096}$/;
  var SERVER_MAX = 65535;
  var START_RETRY_MS = 5000;
  var CANCEL_RETRY_MS = 10000;

  var TEXT = {
    preview: '런처 밖에서는 화면만 둘러볼 수 있습니다.',
    patching: '업데이트를 진행하고 있습니다.',
    starting: '게임을 시작하는 중입니다 ...',
    runEnded: '업데이트가 완료되지 않았습니다. 다시 시도해 주세요.',
    runNotStarted: '업데이트를 시작할 수 없습니다.',
    needUpdate: '업데이트 후 게임을 시작할 수 있습니다.',
    needLoginAndUpdate: '로그인하고 업데이트를 진행해 주세요.',
    needLogin: '로그인하면 게임을 시작할 수 있습니다.',
    ready: '게임을 시작할 수 있습니다.',
    loginToStart: '로그인하면 게임이 바로 시작됩니다.',
    askLogin: '게임을 시작하려면 로그인해 주세요.',
    badId: '아이디는 2~32자의 영문, 숫자와 . _ @ - 만 쓸 수 있습니다.',
    noPassword: '비밀번호를 입력해 주세요.',
    loggingIn: '로그인하는 중 ...',
    badToken: '로그인 결과에 문제가 있습니다. 다시 시도해 주세요.',
    loginFailed: '로그인하지 못했습니다.',
    loginUnavailable: '로그인 기능을 불러오지 못했습니다.',
    clientPatching: '업데이트 중',
    clientReady: '최신 버전',
    clientNeeded: '업데이트 필요',
    update: '업데이트',
    updateAgain: '다시 확인',
    cancel: '취소',
    cancelling: '취소하는 중 ...',
    closeLayer: '닫기',
    runPreparing: '업데이트 정보를 확인하는 중 ...',
    unattended: '무인 업데이트를 준비하는 중 ...',
    browser: '브라우저 미리보기',
    unknownEnvironment: '환경 알 수 없음'
  };

  var state = {
    environment: null,
    session: null,       // { id, token, type, server }
    loggingIn: false,
    tokenWanted: false,  // the launcher asked for the token before the login
    patching: false,
    updated: false,
    starting: false,
    cancelUnanswered: false,  // the launcher did not end the run after a cancel
    outcome: ''          // how the last run ended, until the next change
  };
  var startTimer = 0;
  var cancelTimer = 0;

  function $(id) { return document.getElementById(id); }

  function own(table, key) { return Object.prototype.hasOwnProperty.call(table, key); }

  function flashNotice() {
    var notice = $('bridgeNotice');
    notice.classList.remove('is-flashing');
    void notice.offsetWidth; // restarts the animation
    notice.classList.add('is-flashing');
  }

  // ---- status line and buttons -------------------------------------------

  function statusLine() {
    if (!bridge.available) return [TEXT.preview, true];
    if (state.patching) return [TEXT.patching, false];
    if (state.starting) return [TEXT.starting, false];
    if (state.tokenWanted && !state.session) return [TEXT.loginToStart, true];
    if (state.outcome) return [state.outcome, true];
    if (!state.updated) return [state.session ? TEXT.needUpdate : TEXT.needLoginAndUpdate, false];
    if (!state.session) return [TEXT.needLogin, false];
    return [TEXT.ready, false];
  }

  function refresh() {
    var line = statusLine();
    var status = $('statusText');
    status.textContent = line[0];
    status.classList.toggle('is-warning', line[1]);
    $('btnGameStart').disabled = !(bridge.available && state.session && state.updated &&
                                   !state.patching && !state.starting);
    $('btnPatch').disabled = state.patching;
    $('btnPatch').textContent = state.updated ? TEXT.updateAgain : TEXT.update;
    var client = $('accountClient');
    client.textContent = state.patching ? TEXT.clientPatching : state.updated ? TEXT.clientReady : TEXT.clientNeeded;
    client.classList.toggle('is-ready', state.updated && !state.patching);
    client.classList.toggle('is-needed', !state.updated && !state.patching);
  }

  // ---- login ---------------------------------------------------------------

  function applyLoginType(type) {
    bridge.setType(state.environment === UNATTENDED_ENVIRONMENT ? UNATTENDED_LOGIN_TYPE : type);
  }

  function selectedLoginType() {
    var checked = document.querySelector('input[name="loginType"]:checked');
    return checked && checked.value === '1' ? 1 : 0;
  }

  function selectLoginType(type) {
    var radio = document.querySelector('input[name="loginType"][value="' + (type === 1 ? 1 : 0) + '"]');
    if (radio) radio.checked = true;
  }

  function selectedServer() {
    return parseInt($('serverSelect').value, 10);
  }

  function serverName(number) {
    var options = $('serverSelect').options;
    for (var i = 0; i < options.length; i++) {
      if (parseInt(options[i].value, 10) === number) return options[i].text;
    }
    return String(number);
  }

  function loginMessage(text, info) {
    var message = $('loginMessage');
    message.textContent = text || '';
    message.classList.toggle('is-info', !!info);
  }

  function validSession(session) {
    return !!session && typeof session.id === 'string' && ID_PATTERN.test(session.id) &&
           typeof session.token === 'string' && TOKEN_PATTERN.test(session.token) &&
           (session.type === 0 || session.type === 1) &&
           Number.isInteger(session.server) && session.server > 0 && session.server <= SERVER_MAX;
  }

  function signIn(session, keep) {
    state.session = session;
    if (keep && window.ZanthLoginStore) window.ZanthLoginStore.keep(session);
    $('accountName').textContent = session.id;
    $('accountType').textContent = LOGIN_TYPE_NAMES[session.type];
    $('accountServer').textContent = serverName(session.server);
    $('loginForm').hidden = true;
    $('accountInfo').hidden = false;
    $('accountTitle').textContent = '계정';
    loginMessage('');
    applyLoginType(session.type);
    if (state.tokenWanted) answerToken();
    refresh();
  }

  function signOut() {
    state.session = null;
    if (window.ZanthLoginStore) window.ZanthLoginStore.forget();
    $('accountInfo').hidden = true;
    $('loginForm').hidden = false;
    $('accountTitle').textContent = '로그인';
    $('loginId').focus();
    refresh();
  }

  function onLoginSubmit(event) {
    event.preventDefault();
    if (state.loggingIn || state.session) return;
    var id = $('loginId').value.trim();
    var password = $('loginPassword').value;
    if (!ID_PATTERN.test(id)) return loginMessage(TEXT.badId);
    if (!password) return loginMessage(TEXT.noPassword);
    if (typeof window.makeToken !== 'function') return loginMessage(TEXT.loginUnavailable);

    var type = selectedLoginType();
    var server = selectedServer();
    state.loggingIn = true;
    $('btnLogin').disabled = true;
    loginMessage(TEXT.loggingIn, true);
    new Promise(function (resolve) { resolve(window.makeToken(id, password)); })
      .then(function (token) {
        var session = { id: id, token: token, type: type, server: server };
        if (!validSession(session)) throw new Error(TEXT.badToken);
        signIn(session, true);
      })
      .catch(function (error) {
        loginMessage(error && error.message ? error.message : TEXT.loginFailed);
      })
      .then(function () {
        state.loggingIn = false;
        $('btnLogin').disabled = false;
        $('loginPassword').value = '';
      });
  }

  function askForLogin() {
    var panel = $('accountPanel');
    loginMessage(TEXT.askLogin, true);
    panel.classList.remove('is-asking');
    void panel.offsetWidth;
    panel.classList.add('is-asking');
    $('loginId').focus();
  }

  // ---- game start ------------------------------------------------------------

  function holdStartButton() {
    state.starting = true;
    clearTimeout(startTimer);
    // A started game closes the launcher; if it is still here, the start failed.
    startTimer = setTimeout(function () { state.starting = false; refresh(); }, START_RETRY_MS);
    refresh();
  }

  function answerToken() {
    state.tokenWanted = false;
    holdStartButton();
    bridge.executeClient(state.session.token);
  }

  // ---- update layer ----------------------------------------------------------

  function setProgress(percent) {
    $('patchProgressFill').style.width = percent + '%';
    $('patchProgressText').textContent = percent + '%';
    $('patchProgress').setAttribute('aria-valuenow', String(percent));
  }

  function parsePercent(text) {
    var match = /^\s*(-?\d+)/.exec(String(text));
    if (!match) return null;
    return Math.max(0, Math.min(100, parseInt(match[1], 10)));
  }

  function resetCancelButton() {
    clearTimeout(cancelTimer);
    state.cancelUnanswered = false;
    var button = $('btnCancelPatch');
    button.disabled = false;
    button.textContent = TEXT.cancel;
  }

  function beginRun(firstText) {
    state.patching = true;
    state.updated = false;
    state.outcome = '';
    setProgress(0);
    $('downloadInfo').textContent = firstText;
    $('downloadTime').textContent = ' ';
    resetCancelButton();
    $('patchLayer').hidden = false;
    refresh();
  }

  function endRun() {
    state.patching = false;
    resetCancelButton();
    $('patchLayer').hidden = true;
  }

  function onPatchClick() {
    if (!bridge.available) return flashNotice();
    if (state.patching) return;
    beginRun(TEXT.runPreparing);
    if (!bridge.executePatch(false)) {
      endRun();
      state.outcome = TEXT.runNotStarted;
      refresh();
    }
  }

  function onCancelPatchClick() {
    if (!state.patching || state.cancelUnanswered || !bridge.cancelPatch()) {
      endRun();
      state.outcome = TEXT.runEnded;
      refresh();
      return;
    }
    // The run ends with PatchCancel; until then the layer stays. Should that
    // never come, the player may close the layer after a while.
    var button = $('btnCancelPatch');
    button.disabled = true;
    button.textContent = TEXT.cancelling;
    cancelTimer = setTimeout(function () {
      state.cancelUnanswered = true;
      button.disabled = false;
      button.textContent = TEXT.closeLayer;
    }, CANCEL_RETRY_MS);
  }

  // ---- page functions the launcher calls ---------------------------------------

  function GetToken() {
    if (state.session) {
      answerToken();
      return;
    }
    state.tokenWanted = true;
    askForLogin();
    refresh();
  }

  function SetData() {
    var session = state.session;
    bridge.setData(session ? session.id : '', session ? session.server : 0);
  }

  function LayerClose(name) {
    if (!own(LAYERS, name)) return;
    if (name === 'Patch') endRun();
    else $(LAYERS[name]).hidden = true;
    refresh();
  }

  function PatchProgress(text) {
    var percent = parsePercent(text);
    if (percent === null) return;
    // A run the launcher started itself (unattended, or a restart) opens the layer too.
    if (!state.patching) beginRun($('downloadInfo').textContent);
    setProgress(percent);
  }

  function PatchCancel() {
    endRun();
    state.outcome = TEXT.runEnded;
    refresh();
  }

  function GameStart() {
    endRun();
    state.updated = true;
    state.outcome = '';
    setProgress(100);
    refresh();
  }

  window.GetToken = GetToken;
  window.SetData = SetData;
  window.LayerClose = LayerClose;
  window.PatchProgress = PatchProgress;
  window.PatchCancel = PatchCancel;
  window.GameStart = GameStart;

  // For Common/js/loginCheck.js, which restores a login kept in this session.
  window.ZanthPage = {
    restoreLogin: function (session) {
      if (state.session || !validSession(session)) return false;
      selectLoginType(session.type);
      $('serverSelect').value = String(session.server);
      signIn(session, false);
      return true;
    }
  };

  // ---- wiring --------------------------------------------------------------------

  function filterNews(category) {
    var tabs = document.querySelectorAll('.news-tab');
    for (var i = 0; i < tabs.length; i++) {
      var active = tabs[i].getAttribute('data-category') === category;
      tabs[i].classList.toggle('is-active', active);
      tabs[i].setAttribute('aria-selected', String(active));
    }
    var items = $('newsList').children;
    for (var j = 0; j < items.length; j++) {
      items[j].hidden = category !== 'all' && items[j].getAttribute('data-category') !== category;
    }
  }

  function showEnvironment() {
    var label = $('environmentLabel');
    if (!bridge.available) {
      label.textContent = TEXT.browser;
      return;
    }
    var type = state.environment;
    var known = type !== null && type < ENVIRONMENTS.length;
    label.textContent = known ? ENVIRONMENTS[type].name : (type === null ? TEXT.unknownEnvironment : '환경 ' + type);
    if (known && ENVIRONMENTS[type].style) label.classList.add(ENVIRONMENTS[type].style);
  }

  function on(id, handler) { $(id).addEventListener('click', handler); }

  function start() {
    on('btnHiddenLauncher', function () { if (!bridge.launcherHidden()) flashNotice(); });
    on('btnCloseLauncher', function () { if (!bridge.launcherClose()) flashNotice(); });
    on('btnPatch', onPatchClick);
    on('btnCancelPatch', onCancelPatchClick);
    // The launcher handles these clicks itself; the page only shows the result.
    on('btnGameStart', holdStartButton);
    on('btnBackupUISetting', function () { if (!bridge.available) flashNotice(); });
    on('btnOpenReset', function () { $('resetLayer').hidden = false; });
    on('btnResetConfig', function () { $('resetLayer').hidden = true; $('resetBadge').hidden = false; });
    on('btnCancelResetConfig', function () { $('resetLayer').hidden = true; $('resetBadge').hidden = true; });
    on('btnLogout', signOut);
    $('loginForm').addEventListener('submit', onLoginSubmit);
    var radios = document.querySelectorAll('input[name="loginType"]');
    for (var i = 0; i < radios.length; i++) {
      radios[i].addEventListener('change', function () { applyLoginType(selectedLoginType()); });
    }
    var tabs = document.querySelectorAll('.news-tab');
    for (var j = 0; j < tabs.length; j++) {
      tabs[j].addEventListener('click', function (event) {
        filterNews(event.currentTarget.getAttribute('data-category'));
      });
    }

    if (bridge.available) {
      state.environment = bridge.environmentType();
      if (state.environment === UNATTENDED_ENVIRONMENT) {
        selectLoginType(UNATTENDED_LOGIN_TYPE);
        beginRun(TEXT.unattended);
      }
      applyLoginType(selectedLoginType());
    } else {
      $('bridgeNotice').hidden = false;
    }
    showEnvironment();
    refresh();
  }

  start();
})();
