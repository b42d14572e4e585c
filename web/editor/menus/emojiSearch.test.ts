// Emoji search over a small slice of the data set's shape.
import { describe, expect, it } from 'vitest';
import { buildEmojiIndex, searchEmoji } from './emojiSearch';

const emoji = (id: string, name: string, keywords: string[], native: string) => ({ id, name, keywords, skins: [{ unified: '', native }], version: 1 });
const data = {
  categories: [{ id: 'people', emojis: ['smile', 'smiley', 'joy', '+1'] }, { id: 'activity', emojis: ['tada'] }],
  emojis: {
    smile: emoji('smile', 'Grinning Face with Smiling Eyes', ['happy', 'joy', 'laugh'], '😄'),
    smiley: emoji('smiley', 'Grinning Face with Big Eyes', ['happy', 'smile'], '😃'),
    joy: emoji('joy', 'Face with Tears of Joy', ['cry', 'laugh'], '😂'),
    '+1': emoji('+1', 'Thumbs Up', ['thumbsup', 'yes', 'ok'], '👍'),
    tada: emoji('tada', 'Party Popper', ['celebrate', 'hooray'], '🎉'),
  },
  aliases: { thumbsup: '+1', satisfied: 'smile' },
};

describe('emoji search', () => {
  const index = buildEmojiIndex(data);
  it.each<[string, string[]]>([
    ['smile', ['smile', 'smiley']],
    ['smile:', ['smile', 'smiley']],
    ['joy', ['joy', 'smile']],
    ['laugh', ['smile', 'joy']],
    ['thumbs up', ['+1']],
    ['thumbsup', ['+1']],
    ['party', ['tada']],
    ['satis', ['smile']],
    ['HOORAY', ['tada']],
    ['', []],
    [':', []],
    ['zebra', []],
  ])('%j finds %j', (query, ids) => expect(searchEmoji(index, query).map((h) => h.id)).toEqual(ids));

  it('gives the character and name, and stops at the limit', () => {
    expect(searchEmoji(index, 'tada')).toEqual([{ id: 'tada', name: 'Party Popper', native: '🎉' }]);
    expect(searchEmoji(index, 'face', 1)).toHaveLength(1);
  });
});
