'use strict';
// One line that sums up a validate, propose or edit answer, and whether it blocks a proposal:
// errors always do; warnings do until the user accepts them; notes never do.

function list(value) {
  return Array.isArray(value) ? value.filter((item) => typeof item === 'string' && item.trim() !== '') : [];
}

function plural(count, word) {
  return count + ' ' + word + (count === 1 ? '' : 's');
}

function summarize(answer) {
  const errors = list(answer && answer.errors).concat(answer && typeof answer.error === 'string' ? [answer.error] : []);
  const warnings = list(answer && answer.warnings);
  const blocking = errors.length > 0 || warnings.length > 0;
  let summary;
  if (errors.length > 0) {
    summary = 'Failed with ' + plural(errors.length, 'error') + (warnings.length ? ' and ' + plural(warnings.length, 'warning') : '') + ': ' + errors[0];
  } else if (warnings.length > 0) {
    summary = 'Passed with ' + plural(warnings.length, 'warning') + '; warnings block a proposal unless the user accepts them: ' + warnings[0];
  } else {
    const notes = list(answer && answer.notes);
    summary = 'Passed without errors or warnings' + (notes.length ? ' (' + plural(notes.length, 'note') + ': ' + notes[0] + ')' : '') + '.';
  }
  return { summary, blocking };
}

module.exports = { summarize };
