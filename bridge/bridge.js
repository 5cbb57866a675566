// Injected into the page's own documents (the top frame, the page's
// directory) at document start: gives the page the same window.Android
// object that it finds in the shell's Android edition.
(function () {
  'use strict';

  // Made afresh for each run and held only here: the shell answers calls
  // and relays messages that carry it, so a frame of another origin, which
  // cannot reach this closure, gets nothing from the shell.
  var CAPABILITY = '@KORVEL_CAPABILITY@';
  // Taken before any script of the page runs, so that the calls go where
  // the engine delivers them.
  var prompt = window.prompt;
  var apply = Reflect.apply;
  var indexOf = String.prototype.indexOf;
  var handler = null;
  var post = null;
  try {
    handler = (window.webkit && window.webkit.messageHandlers &&
               window.webkit.messageHandlers.kvl) || null;
    post = handler && handler.postMessage;
  } catch (e) {
    handler = null;
  }
  var alert = window.alert;
  var confirm = window.confirm;
  var SEP = '\u0001';
  // The engine passes prompt texts and answers NUL-terminated, so NUL is
  // written as DLE "0", the separator U+0001 inside a text as DLE "1" and
  // DLE itself as DLE DLE, both ways; each side undoes the other's escapes.
  var UNESCAPE = /\u0010([01\u0010])/g;
  var UNESCAPED = { '0': '\u0000', '1': '\u0001', '\u0010': '\u0010' };

  function text(v) {
    return (v === null || v === undefined) ? '' : String(v);
  }

  function has(t, c) {
    return apply(indexOf, t, [c]) >= 0;
  }

  function framed(v) {
    var t = text(v);
    // Three plain searches: a pattern search takes far longer over a large
    // argument, and most have none of these.
    if (!has(t, '\u0010') && !has(t, '\u0000') && !has(t, '\u0001')) return t;
    return t.replace(/\u0010/g, '\u0010\u0010').replace(/\u0000/g, '\u00100')
        .replace(/\u0001/g, '\u00101');
  }

  var then = Promise.prototype.then;
  var isArray = Array.isArray;

  // A small answer comes back as the message's reply: [id, text].
  function answered(r) {
    if (isArray(r) && r.length === 2) window.__nativeDone(r[0], r[1]);
  }

  function ignore() {}

  function send(o) {
    if (!handler || typeof post !== 'function') return;
    var sent = apply(post, handler, [o]);
    if (sent && typeof sent === 'object') apply(then, sent, [answered, ignore]);
  }

  // Synchronous call: the shell answers the prompt without showing a panel.
  function sync(name) {
    var t = 'kvl:' + CAPABILITY + framed(name);
    for (var i = 1; i < arguments.length; i++) t += SEP + framed(arguments[i]);
    var r = apply(prompt, window, [t]);
    // The shell answers every call, if only with ''; no answer means it went
    // away (or the engine refused the prompt, as while a page unloads), and
    // the call may not have been made: never pass that off as a result.
    if (r === null || r === undefined) throw new Error('Android.' + name + ': the shell did not answer');
    r = String(r);
    // Answers come back with the same escapes.
    if (r.indexOf('\u0010') < 0) return r;
    return r.replace(UNESCAPE, function (m, c) { return UNESCAPED[c]; });
  }

  function syncBool() {
    return sync.apply(null, arguments) === '1';
  }

  function syncInt() {
    var n = parseInt(sync.apply(null, arguments), 10);
    return isNaN(n) ? 0 : n;
  }

  function fire(id, method, path, body, referer, headers) {
    send({
      k: 'req',
      t: CAPABILITY,
      id: id || 0,
      method: method || 'GET',
      path: path || '',
      body: text(body),
      referer: text(referer),
      headers: text(headers)
    });
  }

  function pairSlot(load, save, state, clear) {
    var o = {};
    o[load] = function () { return sync(load); };
    o[save] = function (u, p) { return sync(save, u, p); };
    o[state] = function () { return sync(state); };
    o[clear] = function () { return sync(clear); };
    return o;
  }

  function textSlot(save, load, state, clear) {
    var o = {};
    o[save] = function (j) { return sync(save, j); };
    o[load] = function () { return sync(load); };
    o[state] = function () { return sync(state); };
    o[clear] = function () { return sync(clear); };
    return o;
  }

  // The page's own dialogs carry the capability as well: the shell shows
  // none without it, so a frame of another origin cannot hold the window
  // with a stream of them.
  var DIALOG = 'kvl:' + CAPABILITY + ':';
  window.alert = function (m) {
    apply(alert, window, [DIALOG + (arguments.length ? String(m) : '')]);
  };
  window.confirm = function (m) {
    return apply(confirm, window, [DIALOG + (arguments.length ? String(m) : '')]);
  };

  var A = {
    // Network
    req: function (id, method, path, body, referer) {
      fire(id, method, path, body, referer, '');
    },
    req2: function (id, method, path, body, referer, headers) {
      fire(id, method, path, body, referer, headers);
    },
    // Always in the foreground here, so a page timer does what the Android
    // edition's native wake-up does.
    wake: function (id, ms) {
      var d = Number(ms);
      if (isNaN(d)) d = 0;
      setTimeout(function () {
        if (typeof window.__bgWake === 'function') window.__bgWake(id);
      }, Math.max(0, d));
    },

    // Local storage
    storageInfo: function () { return sync('storageInfo'); },
    clearWebCache: function () { return sync('clearWebCache'); },

    // Learning platform
    cxAes: function (pwd) { return sync('cxAes', pwd); },
    cxDumpCookies: function () { return sync('cxDumpCookies'); },
    cxLoadCookies: function (j) { return syncInt('cxLoadCookies', j); },
    cxHasLogin: function () { return syncBool('cxHasLogin'); },
    cxClearCookies: function () { return syncInt('cxClearCookies'); },
    cxSyncWeb: function () { return syncInt('cxSyncWeb'); },

    // Cookies
    clearCookies: function () { return syncBool('clearCookies'); },
    cookie: function (url, name) { return sync('cookie', url, name); },
    putCookie: function (url, name, value, domain, path) {
      return sync('putCookie', url, name, value, domain, path);
    },
    putWebCookie: function (url, name, value) { return sync('putWebCookie', url, name, value); },
    webCookie: function (url, name) { return sync('webCookie', url, name); },
    webCookieLike: function (url, prefix) { return sync('webCookieLike', url, prefix); },
    webCookieAll: function (url) { return sync('webCookieAll', url); },
    clearCookiesFor: function (host) { return syncBool('clearCookiesFor', host); },
    schoolClearCookies: function () { return syncInt('schoolClearCookies'); },

    // Opening things
    openWeb: function (url, title) { return sync('openWeb', url, title); },
    openWebEx: function (url, title, warn) { return sync('openWebEx', url, title, warn ? '1' : '0'); },
    openUrl: function (url) { return sync('openUrl', url); },
    openApp: function (pkg) { return sync('openApp', pkg); },
    hasApp: function (name) { return syncBool('hasApp', name); },

    // Appearance, payment, calendar and sharing
    dark: function () { return syncBool('dark'); },
    barsTheme: function (pref) { return sync('barsTheme', pref); },
    payAlipay: function (orderInfo) { return syncBool('payAlipay', orderInfo); },
    addCalendar: function (title, desc, loc, beginMs, endMs, allDay) {
      return sync('addCalendar', title, desc, loc, beginMs, endMs, allDay ? '1' : '0');
    },
    shareFile: function (name, text, mime) { return sync('shareFile', name, text); },

    // Capabilities this shell does not have: fixed answers keep the page's
    // blocks for them hidden.
    dingState: function () { return ''; },
    dingList: function () { return '[]'; },
    dingClear: function () {},
    dingGrant: function () { return false; },
    wxState: function () { return ''; },
    wxLogin: function () {},
    wxSendSms: function () {},
    wxLoginSms: function () {},
    wxCard: function () {},
    wxLogout: function () {},
    permState: function () { return ''; },
    permOpen: function () { return '这个版本打不开系统设置'; }
  };

  var slots = [
    pairSlot('loadCred', 'saveCred', 'credState', 'clearCred'),
    pairSlot('loadPortalCred', 'savePortalCred', 'portalCredState', 'clearPortalCred'),
    pairSlot('loadXlPwd', 'saveXlPwd', 'xlPwdState', 'clearXlPwd'),
    pairSlot('loadCxPwd', 'saveCxPwd', 'cxPwdState', 'clearCxPwd'),
    textSlot('saveWater', 'loadWater', 'waterState', 'clearWater'),
    textSlot('saveCw', 'loadCw', 'cwState', 'clearCw'),
    textSlot('cxSave', 'cxLoad', 'cxState', 'cxClear')
  ];
  for (var s = 0; s < slots.length; s++) {
    for (var m in slots[s]) A[m] = slots[s][m];
  }

  window.Android = A;
})();
