// The page a built history query gives on a real database, as the page's
// runner reads it: the newest entries, or the parts when they do not fill
// the page. Answers {rows, partsCount}: partsCount is the sum of the parts'
// counts when the parts were read.
import { countPartQueries, idBoundsQuery } from '../../../ui/strip/historyQuery.js';

export async function readPage(db, { query, params, pageParts }) {
  const rows = await db.execute(query, params);
  if (!pageParts || rows.length >= pageParts.size) {
    return { rows };
  }
  const [[low, high]] = await db.execute(idBoundsQuery, []);
  const ids = [];
  let partsCount = 0;
  for (const part of countPartQueries(pageParts, low, high)) {
    const found = await db.execute(part.query, part.params);
    ids.push(...found.map((row) => row[0]));
    partsCount += Number(found[0]?.[1] ?? 0);
  }
  return { rows: ids.length > 0 ? await db.execute(pageParts.rows(ids), []) : [], partsCount };
}
