#pragma once

#include "RtlTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The results table of the log page. It holds no data of its own: rows, column captions,
    widths, tooltips, sorting and the notes setter all come from the collection it shows, and
    every change that must survive a restart (layout, sort, notes, deletions) is saved in the
    collection's archive when it happens. Message thread only. */
class TableComponent : public juce::Component,
                       public juce::TableListBoxModel
{
public:
    /** Saves the header's layout (and sort) in the collection whenever the header changes;
        changes made while the mouse button is held on the header are saved once, when it is
        released. */
    class HeaderListener : public juce::TableHeaderComponent::Listener,
                           public juce::MouseListener
    {
    public:
        HeaderListener (TableComponent& ownerToUse, RtlResults* resultsToUse);

        void tableColumnsChanged (juce::TableHeaderComponent* header) override;
        void tableColumnsResized (juce::TableHeaderComponent* header) override;
        void tableSortOrderChanged (juce::TableHeaderComponent* header) override;
        void tableColumnDraggingChanged (juce::TableHeaderComponent*, int) override {}

        void mouseUp (const juce::MouseEvent& event) override;

    private:
        void storeLayout (juce::TableHeaderComponent* header);

        TableComponent& owner;
        RtlResults* results;
        bool saveWhenReleased = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderListener)
    };

    /** The notes cell: a label that opens its editor on a double click and writes the edited
        text into the row's result. */
    class EditableTextCustomComponent : public juce::Label
    {
    public:
        explicit EditableTextCustomComponent (TableComponent& ownerToUse);

        void setRowAndColumn (int newRow, int newColumnId);

        void mouseDown (const juce::MouseEvent& event) override;
        void textWasEdited() override;

    private:
        TableComponent& owner;
        int row = 0;
        int columnId = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditableTextCustomComponent)
    };

    explicit TableComponent (RtlResults* resultsToShow);
    ~TableComponent() override;

    void resized() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected, juce::Component* existingComponentToUpdate) override;
    juce::String getCellTooltip (int rowNumber, int columnId) override;
    int getColumnAutoSizeWidth (int columnId) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;

    /** The width a column starts with (and returns to on "Defaults"): its defined width, or
        its caption's width plus a margin when it defines none. */
    int defaultColumnWidth (int columnIndex) const;

    /** The position in the column definitions of a header column id, or -1. */
    int columnIndexOf (int columnId) const;

    /** The collection's rows changed: the table shows them anew. */
    void rowsChanged();

    /** Default widths, visibility and sort (column 1 descending); the column order stays. */
    void resetLayout();

    /** The list itself, for a test to work it as the user does (keys, selection, header). */
    juce::TableListBox& getListBox() noexcept { return table; }

    static constexpr int notesColumnId = 31;
    static constexpr int minimumColumnWidth = 50;
    static constexpr int maximumColumnWidth = 400;

private:
    const juce::Font font;
    juce::TableListBox table;
    RtlResults* results;
    HeaderListener headerListener;
    const int rowHeight;
    const float fontHeightRatio;

    void addColumns();
    void setInitialOrder();
    juce::Font cellFont (int height) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableComponent)
};
