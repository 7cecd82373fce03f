// Preset controller of the editor page: talks to the plug-in's preset functions through the
// browser bridge, keeps the name of the current preset and shows it.
//
// Every method that talks to the bridge is asynchronous and never throws: a failure is
// logged and answered with false (or a failed dialog result), so no error escapes into the
// page's event handlers.

const FAILED_DIALOG = Object.freeze({ success: false, name: "" });

function failedDialogResult() {
  return { success: FAILED_DIALOG.success, name: FAILED_DIALOG.name };
}

export class PresetManager {
  constructor(options = {}) {
    this.options = options || {};
    this.displayElement = this.options.displayElement || null;
    this.getNativeFunction = this.options.getNativeFunction;
    this.onConfirmDelete = this.options.onConfirmDelete;
    this.onPresetChanged = typeof this.options.onPresetChanged === "function"
      ? this.options.onPresetChanged : () => {};
    this.onPresetListUpdated = typeof this.options.onPresetListUpdated === "function"
      ? this.options.onPresetListUpdated : () => {};
    this.onCurrentPresetChanged = typeof this.options.onCurrentPresetChanged === "function"
      ? this.options.onCurrentPresetChanged : () => {};

    this.currentPreset = "Default";
    this.presetList = [];
    this.isInitialized = false;

    this._savePreset = null;
    this._savePresetWithDialog = null;
    this._loadPreset = null;
    this._loadPresetFromFile = null;
    this._getPresetList = null;
    this._getCurrentPreset = null;
    this._selectNextPreset = null;
    this._selectPreviousPreset = null;
    this._deletePreset = null;
    this._isFactoryPreset = null;
  }

  async initialize() {
    if (this.isInitialized) return;

    await this._waitForNative();

    if (typeof this.getNativeFunction !== "function") {
      console.error("[PresetManager] getNativeFunction not provided - native functions unavailable");
      return;
    }

    this._bindNativeFunctions();
    this._bindButtons();

    await this.refresh();
    this.isInitialized = true;
  }

  _bindNativeFunctions() {
    const bind = (name) => this.getNativeFunction(name);
    this._savePreset = bind("savePreset");
    this._savePresetWithDialog = bind("savePresetWithDialog");
    this._loadPreset = bind("loadPreset");
    this._loadPresetFromFile = bind("loadPresetFromFile");
    this._getPresetList = bind("getPresetList");
    this._getCurrentPreset = bind("getCurrentPreset");
    this._selectNextPreset = bind("selectNextPreset");
    this._selectPreviousPreset = bind("selectPreviousPreset");
    this._deletePreset = bind("deletePreset");
    this._isFactoryPreset = bind("isFactoryPreset");
  }

  _bindButtons() {
    const bindings = [
      [this.options.prevButton, () => this.selectPrevious()],
      [this.options.nextButton, () => this.selectNext()],
      [this.options.saveButton, () => this.saveWithDialog()],
      [this.options.loadButton, () => this.loadFromFile()],
      [this.options.deleteButton, () => this.promptDelete()]
    ];
    for (const [button, action] of bindings)
      if (button) button.addEventListener("click", action);
  }

  async _waitForNative(maxAttempts = 100, intervalMs = 50) {
    const bridgeReady = () =>
      typeof window.__JUCE__ !== "undefined" && window.__JUCE__ !== null
      && typeof window.__JUCE__.backend !== "undefined" && window.__JUCE__.backend !== null;

    for (let attempt = 1; attempt <= maxAttempts; ++attempt) {
      if (bridgeReady()) return;
      if (attempt < maxAttempts)
        await new Promise((resolve) => setTimeout(resolve, intervalMs));
    }
    console.error("[PresetManager] JUCE backend unavailable after "
      + (maxAttempts * intervalMs) / 1000 + "s — preset UI may be non-functional");
  }

  async refresh() {
    try {
      const current = await this._getCurrentPreset();
      this._setCurrentPreset(current ? String(current) : "Default");
      const list = await this._getPresetList();
      this.presetList = Array.isArray(list) ? list.slice() : (list ? Array.from(list) : []);
      this._updateDisplay();
      this.onPresetListUpdated(this.presetList);
    } catch (error) {
      console.error("[PresetManager] Refresh failed:", error);
    }
  }

  async loadPreset(name) {
    try {
      const answer = await this._loadPreset(name);
      if (answer === true) {
        this._setCurrentPreset(name);
        this._updateDisplay();
        this.onPresetChanged(name);
      }
      return answer;
    } catch (error) {
      console.error("[PresetManager] Load failed:", error);
      return false;
    }
  }

  async selectNext() {
    try {
      const name = await this._selectNextPreset();
      return name ? await this.loadPreset(name) : false;
    } catch (error) {
      console.error("[PresetManager] selectNext failed:", error);
      return false;
    }
  }

  async selectPrevious() {
    try {
      const name = await this._selectPreviousPreset();
      return name ? await this.loadPreset(name) : false;
    } catch (error) {
      console.error("[PresetManager] selectPrevious failed:", error);
      return false;
    }
  }

  async savePreset(name) {
    if (typeof name !== "string" || name.trim() === "") {
      console.warn("[PresetManager] Empty preset name");
      return false;
    }
    try {
      const trimmed = name.trim();
      const answer = await this._savePreset(trimmed);
      if (answer === true) {
        this._setCurrentPreset(trimmed);
        await this.refresh();
        this.onPresetChanged(this.currentPreset);
      }
      return answer;
    } catch (error) {
      console.error("[PresetManager] Save failed:", error);
      return false;
    }
  }

  async saveWithDialog() {
    try {
      const result = await this._savePresetWithDialog();
      if (result && result.success === true) {
        this._setCurrentPreset(String(result.name));
        this._updateDisplay();
        await this.refresh();
        this.onPresetChanged(this.currentPreset);
        return result;
      }
      return failedDialogResult();
    } catch (error) {
      console.error("[PresetManager] saveWithDialog failed:", error);
      return failedDialogResult();
    }
  }

  async loadFromFile() {
    try {
      const result = await this._loadPresetFromFile();
      if (result && result.success === true) {
        this._setCurrentPreset(result.name ? String(result.name) : "Loaded Preset");
        this._updateDisplay();
        await this.refresh();
        this.onPresetChanged(this.currentPreset);
        return result;
      }
      return failedDialogResult();
    } catch (error) {
      console.error("[PresetManager] loadFromFile failed:", error);
      return failedDialogResult();
    }
  }

  async deletePreset(name) {
    try {
      if (await this._isFactoryPreset(name)) {
        console.warn("[PresetManager] Cannot delete factory presets");
        return false;
      }
      const answer = await this._deletePreset(name);
      if (answer === true) await this.refresh();
      return answer;
    } catch (error) {
      console.error("[PresetManager] Delete failed:", error);
      return false;
    }
  }

  async isFactoryPreset(name) {
    try {
      return await this._isFactoryPreset(name);
    } catch (error) {
      console.error("[PresetManager] isFactoryPreset failed:", error);
      return false;
    }
  }

  // The delete acts on the preset that was current when it was asked for, and only while that
  // preset is still the current one: a preset picked in the meantime is never deleted by it.
  async promptDelete() {
    const name = this.currentPreset;
    const message = "Delete preset \"" + name + "\"?";
    let confirmed = false;

    if (typeof this.onConfirmDelete === "function") {
      try {
        confirmed = await this.onConfirmDelete(name, message);
      } catch (error) {
        console.error("[PresetManager] onConfirmDelete failed:", error);
        return;
      }
    } else if (typeof window.confirm === "function") {
      try {
        confirmed = window.confirm(message);
      } catch (error) {
        console.warn("[PresetManager] window.confirm unavailable in this WebView; delete aborted."
          + " Supply options.onConfirmDelete for a reliable dialog.");
        return;
      }
    } else {
      console.warn("[PresetManager] No confirmation mechanism available; delete aborted."
        + " Supply options.onConfirmDelete.");
      return;
    }

    if (confirmed === true && this.currentPreset === name) await this.deletePreset(name);
  }

  getCurrentPreset() {
    return this.currentPreset;
  }

  getPresetList() {
    return this.presetList.slice();
  }

  _setCurrentPreset(name) {
    const previous = this.currentPreset;
    this.currentPreset = name;
    if (name !== previous) {
      try {
        this.onCurrentPresetChanged(name, previous);
      } catch (error) {
        console.error("[PresetManager] onCurrentPresetChanged failed:", error);
      }
    }
  }

  // The name comes from files on disk: it is only ever set as text, never as mark-up.
  _updateDisplay() {
    if (this.displayElement) this.displayElement.textContent = this.currentPreset;
  }
}
