// Placeholder until the page's preset controller lands: the page module imports this file.
export class PresetManager {}
