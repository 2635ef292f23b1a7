#include "TableComponent.h"

#include "LookAndFeel.h"
#include "WindowLayout.h"

#include <utility>

namespace
{
const juce::String notAvailable { "N/A" };
} // namespace

//==============================================================================
TableComponent::HeaderListener::HeaderListener (TableComponent& ownerToUse, RtlResults* resultsToUse)
    : owner (ownerToUse), results (resultsToUse)
{
}

void TableComponent::HeaderListener::storeLayout (juce::TableHeaderComponent* header)
{
    results->tableHeaderState = header->toString();
}

// The header delivers its notices of one change together, in three passes: sort, columns
// changed, columns resized; the resized pass always comes, last, after any of the others.
// Saving the whole archive in each pass wrote the same file up to three times per header
// click (each write takes a tenth of a second or more on a large table), so the sort and
// columns-changed passes only take the layout, and the resized pass saves it.
//
// A drag of a column's edge (or of a whole column) sends a resized pass for every step of
// the mouse, and saving at each step kept the table stuck behind the pointer. While the
// mouse button is held on the header, the passes only take the layout, and the file is
// written once when the button is released: the same bytes the last of the per-step writes
// would have left, and written before the release has been handled, so nothing waits in
// memory once the gesture is over.

void TableComponent::HeaderListener::tableColumnsChanged (juce::TableHeaderComponent* header)
{
    storeLayout (header);
}

void TableComponent::HeaderListener::tableColumnsResized (juce::TableHeaderComponent* header)
{
    storeLayout (header);

    // The framework's own view of the button, not a flag of ours: a release that never
    // reached the header must not hold back every later save.
    if (header->isMouseButtonDown())
        saveWhenReleased = true;
    else
        results->toXml();
}

void TableComponent::HeaderListener::tableSortOrderChanged (juce::TableHeaderComponent* header)
{
    results->sortData (owner.columnIndexOf (header->getSortColumnId()), header->isSortedForwards());
    storeLayout (header);
}

void TableComponent::HeaderListener::mouseUp (const juce::MouseEvent& event)
{
    if (! std::exchange (saveWhenReleased, false))
        return;

    // The header's own release handling has run by now and may have moved the edge one last
    // time; its notice of that comes later and saves again, to the same bytes.
    if (auto* header = dynamic_cast<juce::TableHeaderComponent*> (event.eventComponent))
        storeLayout (header);

    results->toXml();
}

//==============================================================================
TableComponent::EditableTextCustomComponent::EditableTextCustomComponent (TableComponent& ownerToUse)
    : owner (ownerToUse)
{
    setEditable (false, true, false);
    setFont (owner.font);
    setColour (juce::Label::textColourId, owner.findColour (Gui::tableTextColourId));
    setColour (juce::Label::backgroundWhenEditingColourId, owner.findColour (Gui::tableEditorBackgroundColourId));
    setColour (juce::Label::textWhenEditingColourId, owner.findColour (Gui::tableEditorTextColourId));
}

void TableComponent::EditableTextCustomComponent::setRowAndColumn (int newRow, int newColumnId)
{
    row = newRow;
    columnId = newColumnId;

    const auto& rows = owner.results->rows;
    const auto* result = juce::isPositiveAndBelow (row, rows.size()) ? rows.getUnchecked (row) : nullptr;
    const auto index = owner.columnIndexOf (columnId);
    juce::String text;

    if (result != nullptr && index >= 0)
        if (const auto& getter = owner.results->columnDefinitions.getReference (index).getter)
            text = getter (result, false);

    setText (text, juce::dontSendNotification);
    setTooltip (owner.getCellTooltip (row, columnId));
}

void TableComponent::EditableTextCustomComponent::mouseDown (const juce::MouseEvent& event)
{
    owner.table.selectRowsBasedOnModifierKeys (row, event.mods, false);
}

void TableComponent::EditableTextCustomComponent::textWasEdited()
{
    const auto text = getText();
    auto& rows = owner.results->rows;
    auto* result = juce::isPositiveAndBelow (row, rows.size()) ? rows.getUnchecked (row) : nullptr;
    const auto index = owner.columnIndexOf (columnId);
    const auto setter = index >= 0 ? owner.results->columnDefinitions.getReference (index).setter : nullptr;

    if (setter != nullptr && result != nullptr)
        setter (result, text);

    owner.results->toXml();
}

//==============================================================================
TableComponent::TableComponent (RtlResults* resultsToShow)
    : table ({}, nullptr), results (resultsToShow), headerListener (*this, resultsToShow), rowHeight (WindowLayout::tableRowHeight), fontHeightRatio (0.7f)
{
    addAndMakeVisible (table);
    table.setModel (this);
    table.setColour (juce::ListBox::outlineColourId, findColour (Gui::tableOutlineColourId));
    table.setOutlineThickness (WindowLayout::tableOutline);
    table.setHeaderHeight (WindowLayout::tableHeaderHeight);
    table.setColour (juce::ListBox::backgroundColourId, findColour (Gui::tableBackgroundColourId));
    table.setTooltip (juce::translate ("Right-click header for more columns, hover over cells for description, select row and press DEL key to delete"));

    addColumns();
    setInitialOrder();

    table.setMultipleSelectionEnabled (false);
    table.setRowHeight (rowHeight);

    // Registered after the list box, so the header calls this listener first in each pass.
    table.getHeader().addListener (&headerListener);
    table.getHeader().addMouseListener (&headerListener, false);
}

TableComponent::~TableComponent()
{
    table.getHeader().removeMouseListener (&headerListener);
    table.getHeader().removeListener (&headerListener);
    table.setModel (nullptr);
}

void TableComponent::addColumns()
{
    auto& header = table.getHeader();

    for (int i = 0; i < results->columnDefinitions.size(); ++i)
    {
        const auto id = results->getColumnId (i);
        int columnFlags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                          | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu;

        if (results->columnDefinitions.getReference (i).sortable)
            columnFlags |= juce::TableHeaderComponent::sortable;

        if (id == 1)
            columnFlags |= juce::TableHeaderComponent::sortedBackwards;

        if (! results->isVisibleByDefault (i))
            columnFlags &= ~juce::TableHeaderComponent::visible;

        header.addColumn (results->getColumnName (i), id, defaultColumnWidth (i), minimumColumnWidth, maximumColumnWidth, columnFlags, -1);
    }
}

void TableComponent::setInitialOrder()
{
    // The header starts sorted by column 1, descending; a saved layout that says the same
    // posts no sort notice, and the rows then keep the order the archive stored them in.
    if (results->tableHeaderState.isEmpty())
        results->sortData (0, false);
    else
        table.getHeader().restoreFromString (results->tableHeaderState);
}

int TableComponent::defaultColumnWidth (int columnIndex) const
{
    const auto width = results->getColumnDefaultWidth (columnIndex);

    if (width >= 1)
        return width;

    return (int) std::ceil (font.getStringWidthFloat (results->getColumnName (columnIndex))) + 24;
}

int TableComponent::columnIndexOf (int columnId) const
{
    for (int i = 0; i < results->columnDefinitions.size(); ++i)
        if (results->columnDefinitions.getReference (i).id == columnId)
            return i;

    return -1;
}

juce::Font TableComponent::cellFont (int height) const
{
    return font.withHeight ((float) height * fontHeightRatio);
}

void TableComponent::rowsChanged()
{
    table.updateContent();
}

void TableComponent::resetLayout()
{
    auto& header = table.getHeader();

    for (int i = 0; i < results->columnDefinitions.size(); ++i)
    {
        const auto id = results->getColumnId (i);
        header.setColumnWidth (id, defaultColumnWidth (i));
        header.setColumnVisible (id, results->isVisibleByDefault (i));
    }

    header.setSortColumnId (1, false);
    table.updateContent();
}

//==============================================================================
void TableComponent::resized()
{
    table.setBoundsRelative (0.0f, 0.0f, 1.0f, 1.0f);
}

int TableComponent::getNumRows()
{
    return results->rows.size();
}

void TableComponent::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    if (rowIsSelected)
        g.fillAll (findColour (Gui::tableSelectedRowColourId));
    else
        g.fillAll (findColour (rowNumber % 2 != 0 ? Gui::tableAlternateRowColourId : Gui::tableRowColourId));
}

void TableComponent::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    g.setColour (findColour (Gui::tableTextColourId));
    g.setFont (cellFont (height));

    const auto text = results->getDataAsString (rowNumber, columnIndexOf (columnId));

    if (text == notAvailable)
        g.setColour (findColour (Gui::tableMissingValueColourId));

    g.drawText (text, juce::Rectangle<float> (2.0f, 0.0f, (float) width - 4.0f, (float) height), juce::Justification::centredLeft, false);

    g.setColour (findColour (Gui::tableSeparatorColourId));
    g.fillRect (width - 1, 0, 1, height);
}

juce::Component* TableComponent::refreshComponentForCell (int rowNumber, int columnId, bool, juce::Component* existingComponentToUpdate)
{
    if (columnId != notesColumnId)
    {
        // The list box hands over ownership of what it passes in: what is not returned goes.
        delete existingComponentToUpdate;
        return nullptr;
    }

    auto* cell = dynamic_cast<EditableTextCustomComponent*> (existingComponentToUpdate);

    if (cell == nullptr)
    {
        delete existingComponentToUpdate;
        cell = new EditableTextCustomComponent (*this);
    }

    cell->setRowAndColumn (rowNumber, columnId);
    return cell;
}

juce::String TableComponent::getCellTooltip (int, int columnId)
{
    return results->getColumnTip (columnIndexOf (columnId));
}

int TableComponent::getColumnAutoSizeWidth (int columnId)
{
    const auto index = columnIndexOf (columnId);
    const auto measuringFont = cellFont (rowHeight);
    auto widest = juce::jmax (32, (int) std::ceil (measuringFont.getStringWidthFloat (results->getColumnName (index))));

    for (int row = results->rows.size(); --row >= 0;)
        widest = juce::jmax (widest, (int) std::ceil (measuringFont.getStringWidthFloat (results->getDataAsString (row, index))));

    return juce::jmax (widest, 40) + 10;
}

void TableComponent::cellDoubleClicked (int, int columnId, const juce::MouseEvent&)
{
    table.autoSizeColumn (columnId);
}

void TableComponent::deleteKeyPressed (int lastRowSelected)
{
    results->deleteItem (lastRowSelected);
    table.updateContent();
}

void TableComponent::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    results->sortData (columnIndexOf (newSortColumnId), isForwards);
    table.updateContent();
}
