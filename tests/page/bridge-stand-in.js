// Stand-in for the plug-in's side of the browser bridge, injected into the page before any of
// its scripts run, the way the editor injects the framework's own integration script.
//
// It speaks the framework's wire protocol: the page's messages arrive through
// window.__JUCE__.postMessage as JSON {eventId, payload}; answers go back through
// window.__JUCE__.backend.emitByBackend(eventId, jsonText). Each relay behaves like the
// framework's relay plus parameter attachment: an initial-update request is answered with the
// properties and then the value, a write that changes the parameter is reported back, a write
// that leaves it unchanged reports nothing. Native calls ("__juce__invoke") are answered with
// "__juce__complete". Everything the page sends is recorded in host.log for the tests.
(() => {
  const SLIDER = "slider", TOGGLE = "toggle", COMBO = "comboBox";

  // id, kind, start, end, interval, default, skew, label / choices
  const PARAMETERS = [
    ["CLOCK_MODE", COMBO, ["Sync", "Free"], 0],
    ["CLOCK_SYNC_DIV", COMBO, ["1/16", "1/8T", "1/8", "1/4T", "1/4", "1/2", "1 bar"], 2],
    ["CLOCK_FREE_RATE", SLIDER, 0.1, 20, 0.01, 2, 0.2550545, "Hz"],
    ["SEED", SLIDER, 0, 9999, 1, 0, 1, ""],
    ["HARD_EDGES", TOGGLE, false],
    ["MIX", SLIDER, 0, 100, 0.1, 100, 1, "%"],
    ["TAPE_ENABLE", TOGGLE, true],
    ["TAPE_PROB", SLIDER, 0, 100, 0.1, 25, 1, "%"],
    ["TAPE_STOP_PROB", SLIDER, 0, 100, 0.1, 10, 1, "%"],
    ["TAPE_RAMP", SLIDER, 20, 500, 0.1, 150, 1, "ms"],
    ["CD_ENABLE", TOGGLE, true],
    ["CD_PROB", SLIDER, 0, 100, 0.1, 25, 1, "%"],
    ["CD_SEVERITY", SLIDER, 0, 1, 0.01, 0.5, 1, ""],
    ["CD_SEGMENT", SLIDER, 10, 400, 0.1, 100, 1, "ms"],
    ["VINYL_ENABLE", TOGGLE, true],
    ["VINYL_PROB", SLIDER, 0, 100, 0.1, 25, 1, "%"],
    ["VINYL_RPM", COMBO, ["33 1/3", "45", "78"], 0],
    ["VINYL_POP", SLIDER, 0, 100, 0.1, 50, 1, "%"],
    ["PACKET_ENABLE", TOGGLE, false],
    ["PACKET_LOSS", SLIDER, 0, 100, 0.1, 20, 1, "%"],
    ["PACKET_BURST", SLIDER, 0, 100, 0.1, 30, 1, "%"],
    ["PACKET_CONCEAL", COMBO, ["Silence", "Repeat", "Decay", "Substitute"], 2],
    ["CODEC_ENABLE", TOGGLE, false],
    ["CODEC_MODE", COMBO, ["Mu-law", "GSM"], 0],
    ["CODEC_MIX", SLIDER, 0, 100, 0.1, 100, 1, "%"],
    ["CRUSH_ENABLE", TOGGLE, false],
    ["CRUSH_BITS", SLIDER, 1, 16, 0.01, 16, 1, "bits"],
    ["CRUSH_RATE", SLIDER, 500, 20000, 1, 20000, 0.3480813, "Hz"],
    ["CRUSH_JITTER", SLIDER, 0, 100, 0.1, 0, 1, "%"],
    ["CRUSH_ENV_AMT", SLIDER, -100, 100, 0.1, 0, 1, "%"],
    ["CRUSH_DITHER", SLIDER, 0, 2, 0.01, 0, 1, "LSB"],
    ["TAPE_DROP", SLIDER, 0, 100, 0.1, 0, 1, "%"],
    ["TAPE_WOW", SLIDER, 0, 100, 0.1, 0, 1, "%"],
    ["TAPE_HISS", SLIDER, 0, 100, 0.1, 0, 1, "%"],
    ["VINYL_WEAR", SLIDER, 0, 100, 0.1, 0, 1, "%"],
    ["CODEC_NOISE", SLIDER, 0, 100, 0.1, 0, 1, "%"],
    ["CODEC_MAINS", COMBO, ["50 Hz", "60 Hz"], 0],
    ["PACKET_COMFORT", SLIDER, 0, 100, 0.1, 0, 1, "%"],
    ["VINYL_WARP", SLIDER, 0, 100, 0.1, 0, 1, "%"],
    ["CODEC_AGC", SLIDER, 0, 100, 0.1, 100, 1, "%"],
    ["ROT_ENABLE", TOGGLE, false],
    ["ROT_PROB", SLIDER, 0, 100, 0.1, 25, 1, "%"],
    ["ROT_DEPTH", SLIDER, 0, 100, 0.1, 50, 1, "%"],
    ["ROT_STICK", SLIDER, 0, 100, 0.1, 25, 1, "%"],
    ["ROT_GARBLE", SLIDER, 0, 100, 0.1, 25, 1, "%"]
  ];

  const CATEGORIES = [
    ["Showcases", ["Worn Cassette", "Skipping Disc", "Locked Groove", "Dropped Call", "Cellphone 1998",
                   "Eight-Bit Ruin", "Total Media Failure", "Gentle Rot", "Corrupt Archive"]],
    ["Tape", ["Warped C-90", "Basement Reel", "Chewed Tape", "Dictaphone Memo"]],
    ["Vinyl", ["Thrift-Store Turntable", "Dusty 45", "Shellac 78"]],
    ["CD", ["Scratched CD-R", "Stuck Disc"]],
    ["Phone & Network", ["Last Voicemail", "Answering Machine", "Transatlantic Line"]],
    ["Rot", ["Bad Blocks", "Wrong Byte Offset", "Frozen Decoder"]],
    ["Disintegration", ["Disintegration Loop I", "Disintegration Loop II", "Disintegration Loop III",
                        "Disintegration Loop IV"]]
  ];

  const FUNCTIONS = ["setTooltipsEnabled", "getTooltipsEnabled", "getUiLanguage", "setUiLanguage",
    "savePreset", "savePresetWithDialog", "loadPreset", "loadPresetFromFile", "getPresetList",
    "getCurrentPreset", "selectNextPreset", "selectPreviousPreset", "deletePreset", "isFactoryPreset",
    "getPresetListGrouped"];

  const params = new Map();
  for (const row of PARAMETERS) {
    const [id, kind] = row;
    const p = { id, kind, index: params.size };
    if (kind === SLIDER) Object.assign(p, { start: row[2], end: row[3], interval: row[4], plain: row[5], skew: row[6], label: row[7] });
    if (kind === TOGGLE) Object.assign(p, { plain: row[2] ? 1 : 0 });
    if (kind === COMBO) Object.assign(p, { choices: row[2], plain: row[3] });
    params.set(id, p);
  }

  const byCaseless = (a, b) => a.toLowerCase() < b.toLowerCase() ? -1 : a.toLowerCase() > b.toLowerCase() ? 1 : 0;

  const host = {
    log: [],
    settings: { tooltips: false, language: "en" },
    factory: new Set(CATEGORIES.flatMap(([, names]) => names)),
    user: [],
    current: "Default",
    loads: [],
    deleted: [],
    // Per native function: "hold" never answers; "defer" computes the answer at the call but
    // delivers it only when the test calls release(name).
    overrides: {},
    deferred: [],
    nextDialog: { save: { success: false, name: "" }, load: { success: false, name: "" } },
    refuseLoads: new Set(),

    emit(eventId, object) {
      const text = JSON.stringify(object);
      setTimeout(() => window.__JUCE__.backend.emitByBackend(eventId, text), 0);
    },

    normalised(p) {
      if (p.kind === SLIDER) return Math.pow((p.plain - p.start) / (p.end - p.start), p.skew);
      if (p.kind === TOGGLE) return p.plain;
      return p.plain / (p.choices.length - 1);
    },

    snap(p, v) {
      const snapped = p.start + p.interval * Math.floor((v - p.start) / p.interval + 0.5);
      return Math.min(p.end, Math.max(p.start, snapped));
    },

    report(p) {
      if (p.kind === SLIDER) this.emit("__juce__slider" + p.id, { eventType: "valueChanged", value: p.plain });
      if (p.kind === TOGGLE) this.emit("__juce__toggle" + p.id, { eventType: "valueChanged", value: p.plain >= 0.5 });
      if (p.kind === COMBO) this.emit("__juce__comboBox" + p.id, { eventType: "valueChanged", value: this.normalised(p) });
    },

    sendProperties(p) {
      if (p.kind === SLIDER)
        this.emit("__juce__slider" + p.id, { eventType: "propertiesChanged", start: p.start, end: p.end, skew: p.skew,
          name: p.id, label: p.label, numSteps: Math.round((p.end - p.start) / p.interval) + 1,
          interval: p.interval, parameterIndex: p.index });
      if (p.kind === TOGGLE)
        this.emit("__juce__toggle" + p.id, { eventType: "propertiesChanged", name: p.id, parameterIndex: p.index });
      if (p.kind === COMBO)
        this.emit("__juce__comboBox" + p.id, { eventType: "propertiesChanged", name: p.id, parameterIndex: p.index,
          choices: p.choices });
    },

    // A host-side change (automation, preset load, state restore): reported like any other.
    setPlain(id, plain) {
      const p = params.get(id);
      const next = p.kind === SLIDER ? this.snap(p, plain) : plain;
      if (Math.fround(next) === Math.fround(p.plain)) return;
      p.plain = next;
      this.report(p);
    },

    plain(id) { return params.get(id).plain; },
    normalisedOf(id) { return this.normalised(params.get(id)); },

    handleRelay(kind, id, payload) {
      const p = params.get(id);
      if (!p) return;
      if (payload.eventType === "requestInitialUpdate") {
        this.sendProperties(p);
        this.report(p);
        return;
      }
      if (payload.eventType !== "valueChanged") return;
      if (kind === SLIDER) this.setPlain(id, Number(payload.value));
      if (kind === TOGGLE) this.setPlain(id, payload.value ? 1 : 0);
      if (kind === COMBO) {
        const n = Math.min(1, Math.max(0, Number(payload.value)));
        this.setPlain(id, Math.round(n * (p.choices.length - 1)));
      }
    },

    presetList() { return [...this.factory, ...this.user].sort(byCaseless); },

    grouped() {
      const available = this.presetList();
      const used = new Set();
      const result = [];
      for (const [category, names] of CATEGORIES) {
        const present = names.filter((n) => available.includes(n));
        present.forEach((n) => used.add(n));
        if (present.length) result.push({ category, presets: present });
      }
      const rest = available.filter((n) => !used.has(n));
      if (rest.length) result.push({ category: "User", presets: rest });
      return result;
    },

    native: {
      setTooltipsEnabled(args) { if (args.length) host.settings.tooltips = Boolean(args[0]); return host.settings.tooltips; },
      getTooltipsEnabled() { return host.settings.tooltips; },
      getUiLanguage() { return host.settings.language; },
      setUiLanguage(args) {
        if (args.length) host.settings.language = ["fr", "zh-Hans"].includes(String(args[0])) ? String(args[0]) : "en";
        return host.settings.language;
      },
      savePreset(args) {
        if (!args.length) return false;
        const name = String(args[0]);
        if (host.factory.has(name) || name === "") return false;
        if (!host.user.includes(name)) host.user.push(name);
        host.current = name;
        return true;
      },
      savePresetWithDialog(args, complete) {
        const answer = host.nextDialog.save;
        if (answer.success && !host.user.includes(answer.name)) host.user.push(answer.name);
        if (answer.success) host.current = answer.name;
        setTimeout(() => complete(answer), 20);
      },
      loadPreset(args) {
        if (!args.length) return false;
        const name = String(args[0]);
        host.loads.push(name);
        if (host.refuseLoads.has(name) || !host.presetList().includes(name)) return false;
        host.current = name;
        return true;
      },
      loadPresetFromFile(args, complete) {
        const answer = host.nextDialog.load;
        if (answer.success) host.current = answer.name;
        setTimeout(() => complete(answer), 20);
      },
      getPresetList() { return host.presetList(); },
      getCurrentPreset() { return host.current; },
      selectNextPreset() { return host.current; },
      selectPreviousPreset() { return host.current; },
      deletePreset(args) {
        if (!args.length) return false;
        const name = String(args[0]);
        const i = host.user.indexOf(name);
        if (i < 0) return false;
        host.user.splice(i, 1);
        host.deleted.push(name);
        if (host.current === name) host.current = "Default";
        return true;
      },
      isFactoryPreset(args) { return args.length ? host.factory.has(String(args[0])) : false; },
      getPresetListGrouped() { return host.grouped(); }
    },

    invoke({ name, params: args, resultId }) {
      const complete = (result) => this.emit("__juce__complete", { promiseId: resultId, result });
      const override = this.overrides[name];
      if (override === "hold") return;
      const fn = this.native[name];
      if (!fn) return;
      if (override === "defer") {
        const result = fn(args);
        this.deferred.push({ name, deliver: () => complete(result) });
        return;
      }
      if (name === "savePresetWithDialog" || name === "loadPresetFromFile") {
        fn(args, complete);
        return;
      }
      complete(fn(args));
    },

    receive(message) {
      const { eventId, payload } = JSON.parse(message);
      this.log.push({ eventId, payload, at: performance.now() });
      if (eventId === "__juce__invoke") return this.invoke(payload);
      for (const kind of [SLIDER, TOGGLE, COMBO]) {
        const prefix = "__juce__" + kind;
        if (eventId.startsWith(prefix)) return this.handleRelay(kind, eventId.slice(prefix.length), payload);
      }
    },

    // What the page sent to one relay after its initial request: values and drag events.
    relayLog(id) {
      const ids = [SLIDER, TOGGLE, COMBO].map((kind) => "__juce__" + kind + id);
      return this.log.filter((m) => ids.includes(m.eventId) && m.payload.eventType !== "requestInitialUpdate")
        .map((m) => m.payload.eventType === "valueChanged" ? m.payload.value : m.payload.eventType);
    },

    calls(name) {
      return this.log.filter((m) => m.eventId === "__juce__invoke" && m.payload.name === name).map((m) => m.payload.params);
    },

    // Delivers the answers held back for one function, in the order of the calls.
    release(name) {
      const due = this.deferred.filter((d) => d.name === name);
      this.deferred = this.deferred.filter((d) => d.name !== name);
      due.forEach((d) => d.deliver());
      // Resolves once the page has handled the answers: each is delivered in a task of its own,
      // and whatever the page does with it runs before the tasks queued after them.
      return new Promise((resolve) => setTimeout(() => setTimeout(() => resolve(due.length), 0), 0));
    },

    ledUpdate(payload) { this.emit("ledUpdate", payload); },

    // A state restored by the host while the editor is open: the settings and the current preset
    // change on the plug-in's side, parameters are reported like any host change, and the editor
    // tells the page.
    restoreState({ settings = {}, current, values = {} } = {}) {
      Object.assign(this.settings, settings);
      if (current !== undefined) this.current = current;
      for (const [id, plain] of Object.entries(values)) this.setPlain(id, plain);
      this.emit("stateRestored", null);
    }
  };

  const config = window.__kestruneConfig || {};
  Object.assign(host.settings, config.settings || {});
  Object.assign(host.overrides, config.overrides || {});
  if (config.user) host.user.push(...config.user);
  if (config.current) host.current = config.current;

  window.__kestruneHost = host;
  window.__kestruneBridgeNames = {
    __juce__functions: FUNCTIONS,
    __juce__sliders: PARAMETERS.filter((r) => r[1] === SLIDER).map((r) => r[0]),
    __juce__toggles: PARAMETERS.filter((r) => r[1] === TOGGLE).map((r) => r[0]),
    __juce__comboBoxes: PARAMETERS.filter((r) => r[1] === COMBO).map((r) => r[0])
  };
})();
