-- Turns a page of docs/ (Markdown), with the man page's own sections before
-- and after it, into the body of a man page:
--   * the page's title (its one level-1 heading) becomes the DESCRIPTION
--     section, its text following;
--   * every other heading moves up one level (## becomes a section, ### a
--     subsection), the sections' names in capitals as man pages have them;
--   * the sections named in the metadata field man-skip (names separated by
--     ";") are left out with their subsections: parts of the page meant for
--     developers, not for the program's users;
--   * tables become lists, as man pages show options: each row's first cell
--     is the item, the other cells its text (a table of more than two
--     columns names each of them by its column's heading). A terminal's
--     width does not hold the pages' wider tables.

local function names(value)
  local set = {}
  if value ~= nil then
    for name in pandoc.utils.stringify(value):gmatch("[^;]+") do
      set[name] = true
    end
  end
  return set
end

local function inlines_of(blocks)
  local result = pandoc.List()
  for i, block in ipairs(blocks) do
    if i > 1 then
      result:insert(pandoc.Space())
    end
    if block.content ~= nil then
      result:extend(block.content)
    end
  end
  return result
end

function Table(table)
  local simple = pandoc.utils.to_simple_table(table)
  local items = pandoc.List()
  for _, row in ipairs(simple.rows) do
    local text = pandoc.List()
    if #row == 2 then
      text:extend(row[2])
    else
      for column = 2, #row do
        local line = pandoc.List()
        line:extend(inlines_of(simple.headers[column]))
        line:insert(pandoc.Str(":"))
        line:insert(pandoc.Space())
        line:extend(inlines_of(row[column]))
        text:insert(pandoc.Para(line))
      end
    end
    items:insert({ inlines_of(row[1]), { text } })
  end
  return pandoc.DefinitionList(items)
end

function Pandoc(doc)
  local skip = names(doc.meta["man-skip"])
  local blocks = {}
  local skipping = nil -- the level of the heading being left out
  for _, block in ipairs(doc.blocks) do
    if block.t == "Header" then
      if skipping ~= nil and block.level <= skipping then
        skipping = nil
      end
      if skipping == nil and skip[pandoc.utils.stringify(block.content)] then
        skipping = block.level
      end
      if skipping == nil then
        if block.level == 1 then
          block.content = { pandoc.Str("DESCRIPTION") }
        else
          block.level = block.level - 1
          if block.level == 1 then
            block.content = { pandoc.Str(pandoc.text.upper(pandoc.utils.stringify(block.content))) }
          end
        end
      end
    end
    if skipping == nil then
      table.insert(blocks, block)
    end
  end
  doc.blocks = blocks
  return doc
end
