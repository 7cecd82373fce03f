// Placeholder until the page's texts land: the page module imports this file.
export const I18N = {};
