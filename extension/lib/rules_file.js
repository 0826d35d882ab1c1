// The user's rules as a file (the options page's Export and Import): JSON,
// {"quillent_rules": 1, "rules": [...], "ex_rules": [...]}. A plain text
// file with one rule a line is read as "rules" alone.

export const FILE_NAME = 'quillent-rules.json';
const MAX_FILE = 4 * 1024 * 1024;

/** The file's text for the lists. */
export function exportRules({rules = [], ex_rules: exRules = []}) {
  return JSON.stringify({quillent_rules: 1, rules, ex_rules: exRules}, null, 2) + '\n';
}

const texts = (list) => list.filter((t) => typeof t === 'string').map((t) => t.trim()).filter(Boolean);

/**
 * The lists of a file's text: {rules, ex_rules} (ex_rules only when the
 * file has them), or {error} with a sentence for the user.
 */
export function importRules(text) {
  if (typeof text !== 'string') return {error: 'The file could not be read.'};
  if (text.length > MAX_FILE) return {error: 'The file is too large for a list of rules (more than 4 MB).'};
  const body = text.replace(/^\uFEFF/, '');
  if (/^\s*[{[]/.test(body)) {
    let parsed;
    try {
      parsed = JSON.parse(body);
    } catch (error) {
      return {error: 'The file is not a quillent rules file: its JSON is broken.'};
    }
    if (Array.isArray(parsed)) return {rules: texts(parsed)};
    if (!parsed || typeof parsed !== 'object' || !Array.isArray(parsed.rules ?? []) ||
        !Array.isArray(parsed.ex_rules ?? []) || (parsed.rules === undefined && parsed.ex_rules === undefined)) {
      return {error: 'The file is not a quillent rules file: it has no "rules" list.'};
    }
    const out = {rules: texts(parsed.rules ?? [])};
    if (parsed.ex_rules !== undefined) out.ex_rules = texts(parsed.ex_rules);
    return out;
  }
  if (body.includes('\0')) return {error: 'The file is not a text of rules.'};
  return {rules: body.split(/\r?\n/).map((t) => t.trim()).filter((t) => t && !t.startsWith('#'))};
}
