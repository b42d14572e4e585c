import { describe, expect, it } from 'vitest';
import { parseVibe } from './vibe';

describe('parseVibe', () => {
  it.each([
    ['not json', null],
    [null, null],
    ['[1]', null],
    ['{"v":2,"preset":"paper"}', null],
    ['{"v":1,"preset":"Paper"}', null],
    ['{"v":1,"preset":"' + 'a'.repeat(33) + '"}', null],
    ['{"v":1,"preset":"paper"}', { v: 1, preset: 'paper' }],
    ['{"v":1,"preset":"paper","tune":{"bogus":1,"fontUi":"BAD"}}', { v: 1, preset: 'paper' }],
    ['{"v":1,"preset":"paper","tune":{"radius":40.3}}', { v: 1, preset: 'paper', tune: { radius: 32 } }],
    ['{"v":1,"preset":"paper","tune":{"radius":3.3}}', { v: 1, preset: 'paper', tune: { radius: 3.5 } }],
    ['{"v":1,"preset":"paper","tune":{"radius":-2}}', { v: 1, preset: 'paper', tune: { radius: 0 } }],
    ['{"v":1,"preset":"paper","tune":{"accent":{"h":-30}}}', { v: 1, preset: 'paper', tune: { accent: { h: 330 } } }],
    ['{"v":1,"preset":"paper","tune":{"accent":{"h":"x"}}}', { v: 1, preset: 'paper' }],
    ['{"v":1,"preset":"paper","tune":{"accent":"ocean","texture":"grain","textureStrength":1.234}}',
      { v: 1, preset: 'paper', tune: { accent: 'ocean', texture: 'grain', textureStrength: 1 } }],
    ['{"v":1,"preset":"paper","tune":{"textureStrength":0.456,"fontMono":"jet-mono"}}',
      { v: 1, preset: 'paper', tune: { textureStrength: 0.46, fontMono: 'jet-mono' } }],
  ])('%s reads as %j', (text, expected) => expect(parseVibe(text)).toEqual(expected));
});
