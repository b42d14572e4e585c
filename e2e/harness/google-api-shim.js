// Stand-in for the Google API loader (apis.google.com/js/api.js), which this
// closed network cannot reach. The Firebase SDK's pop-up and redirect sign-in
// and the Auth emulator's helper frame talk through `gapi.iframes`; this is the
// small part of it they use: opening a child frame, and calls between a frame
// and its parent by name (register / send / ping), carried by postMessage.
(function () {
  'use strict';
  if (window.gapi && window.gapi.iframes) return;
  var FILTER = 'CROSS_ORIGIN_IFRAMES_FILTER';
  var nextId = 1;
  var replies = {};
  var channels = []; // { peer: Window, channel }

  function Channel(peer) {
    this.peer = peer;
    this.handlers = {};
    this.queued = {}; // calls that arrived before their handler was registered
    channels.push({ peer: peer, channel: this });
  }
  Channel.prototype.register = function (name, handler) {
    this.handlers[name] = handler;
    var waiting = this.queued[name] || [];
    delete this.queued[name];
    for (var i = 0; i < waiting.length; i++) this.answer(waiting[i]);
  };
  Channel.prototype.unregister = function (name) { delete this.handlers[name]; };
  Channel.prototype.send = function (name, data, callback) {
    var id = nextId++;
    replies[id] = callback || function () {};
    this.peer.postMessage({ gapiShim: 'call', id: id, name: name, data: data }, '*');
    return id;
  };
  Channel.prototype.answer = function (call) {
    var peer = this.peer;
    var handler = this.handlers[call.name];
    if (!handler) {
      (this.queued[call.name] = this.queued[call.name] || []).push(call);
      return;
    }
    Promise.resolve(handler(call.data)).then(function (result) {
      peer.postMessage({ gapiShim: 'reply', id: call.id, results: [result] }, '*');
    });
  };
  Channel.prototype.ping = function (callback) {
    // The child may not have loaded yet: ask again until it answers.
    var self = this;
    return new Promise(function (resolve) {
      var done = false;
      var id = null;
      function attempt() {
        if (done) return;
        if (id !== null) delete replies[id];
        id = self.send('_ping', {}, function (results) {
          if (done) return;
          done = true;
          if (callback) callback(results);
          resolve(results);
        });
        setTimeout(attempt, 100);
      }
      attempt();
    });
  };
  Channel.prototype.restyle = function () { return Promise.resolve(); };

  function channelFor(source) {
    for (var i = 0; i < channels.length; i++) if (channels[i].peer === source) return channels[i].channel;
    return null;
  }

  window.addEventListener('message', function (event) {
    var msg = event.data;
    if (!msg || typeof msg !== 'object' || !msg.gapiShim) return;
    if (msg.gapiShim === 'reply') {
      var callback = replies[msg.id];
      delete replies[msg.id];
      // The real loader keeps a failing reply callback to itself: Firebase's
      // web-storage check throws on purpose once it has answered.
      try {
        if (callback) callback(msg.results);
      } catch (error) {
        // Dropped, as the real loader does.
      }
      return;
    }
    if (msg.name === '_ping') {
      event.source.postMessage({ gapiShim: 'reply', id: msg.id, results: [true] }, '*');
      return;
    }
    var channel = channelFor(event.source);
    if (channel) channel.answer(msg);
  });

  var parentChannel = null;
  var context = {
    open: function (options, onOpen) {
      var frame = document.createElement('iframe');
      var attributes = options.attributes || {};
      for (var key in attributes) {
        if (key === 'style') {
          for (var prop in attributes.style) frame.style[prop] = attributes.style[prop];
        } else {
          frame.setAttribute(key, attributes[key]);
        }
      }
      frame.src = options.url;
      (options.where || document.body).appendChild(frame);
      var channel = new Channel(frame.contentWindow);
      return Promise.resolve(onOpen ? onOpen(channel) : channel);
    },
    getParentIframe: function () {
      if (!parentChannel) parentChannel = new Channel(window.parent);
      return parentChannel;
    },
  };

  window.gapi = {
    load: function (name, options) {
      var callback = typeof options === 'function' ? options : options && options.callback;
      setTimeout(function () { if (callback) callback(); }, 0);
    },
    iframes: {
      Iframe: Channel,
      CROSS_ORIGIN_IFRAMES_FILTER: FILTER,
      getContext: function () { return context; },
    },
  };

  var script = document.currentScript;
  var onload = script && script.src ? new URL(script.src).searchParams.get('onload') : null;
  setTimeout(function () {
    if (onload && typeof window[onload] === 'function') window[onload]();
    if (typeof window.gapi_onload === 'function') window.gapi_onload();
  }, 0);
})();
