// The page a built history query gives on a real database, as the page's
// runner reads it: the newest entries, or the parts when they do not fill
// the page. Answers {rows, partsCount}: partsCount is the sum of the parts'
// counts when the parts were read.
import { idBoundsQuery, pageInParts } from '../../../ui/strip/historyQuery.js';

export async function readPage(db, { query, params, pageParts }) {
  const rows = await db.execute(query, params);
  if (!pageParts || rows.length >= pageParts.size) {
    return { rows };
  }
  const page = await pageInParts(db.execute, pageParts, undefined, db.execute(idBoundsQuery, []));
  return { rows: page.rows, partsCount: page.counted };
}
