// A code block with its controls at the top right: "Format code" for JSON,
// the language picker and a copy button. Readers see only the language.
import { Command } from 'cmdk';
import { Check, ChevronsUpDown, Copy, WandSparkles } from 'lucide-react';
import type { TElement } from 'platejs';
import { PlateElement, useEditorRef, useReadOnly, type PlateElementProps } from 'platejs/react';
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../../ui/button';
import { cn } from '../../../ui/cn';
import { Popover, PopoverContent, PopoverTrigger } from '../../../ui/popover';
import { toast } from '../../../ui/toaster';
import { codeBlockText, formatCodeBlock } from './formatCode';
import { filterLanguages, languageLabel } from './languages';

export const LANGUAGE_SEARCH_PLACEHOLDER = 'Search language...';
export const NO_LANGUAGE_FOUND = 'No language found.';
export const COPIED_FOR_MS = 2000;

const langOf = (element: TElement) => {
  const lang = (element as { lang?: unknown }).lang;
  return typeof lang === 'string' ? lang : '';
};

export function CodeBlockElement(props: PlateElementProps) {
  const readOnly = useReadOnly();
  const lang = langOf(props.element);
  return (
    <PlateElement {...props} className="group/code relative my-2">
      <pre className="overflow-x-auto rounded-md bg-muted px-4 py-3 pr-4 font-mono text-sm leading-relaxed">
        <code data-lang={lang || undefined}>{props.children}</code>
      </pre>
      <div contentEditable={false} data-code-controls=""
        className="absolute right-1 top-1 z-10 flex select-none items-center gap-0.5 rounded-md bg-muted/90">
        {readOnly ? (
          <span className="px-2 py-1 text-xs text-muted-foreground">{languageLabel(lang)}</span>
        ) : (
          <>
            {lang === 'json' && <FormatButton element={props.element} />}
            <LanguagePicker element={props.element} lang={lang} />
          </>
        )}
        <CopyButton element={props.element} />
      </div>
    </PlateElement>
  );
}

function FormatButton({ element }: { element: TElement }) {
  const editor = useEditorRef();
  return (
    <Button variant="ghost" size="icon-xs" aria-label="Format code" title="Format code" data-format-code=""
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => {
        const result = formatCodeBlock(editor, element);
        if (!result.ok) toast.error("Couldn't format code.", { description: `This is not valid JSON: ${result.message}` });
      }}>
      <WandSparkles />
    </Button>
  );
}

function LanguagePicker({ element, lang }: { element: TElement; lang: string }) {
  const editor = useEditorRef();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const choose = (value: string) => {
    setOpen(false);
    const path = editor.api.findPath(element);
    if (path) editor.tf.setNodes({ lang: value } as Partial<TElement>, { at: path });
    editor.tf.focus();
  };
  const languages = filterLanguages(query);
  return (
    <Popover open={open} onOpenChange={(next) => { setOpen(next); if (!next) setQuery(''); }}>
      <PopoverTrigger asChild>
        <Button variant="ghost" size="xs" role="combobox" aria-expanded={open} data-language-picker=""
          className="h-6 justify-between gap-1 px-2 text-xs text-muted-foreground">
          {languageLabel(lang)}
          <ChevronsUpDown className="size-3 opacity-60" />
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-52 p-0">
        <Command shouldFilter={false} label="Language">
          <Command.Input autoFocus value={query} onValueChange={setQuery} placeholder={LANGUAGE_SEARCH_PLACEHOLDER}
            className="h-9 w-full border-b border-border bg-transparent px-3 text-sm outline-none placeholder:text-muted-foreground" />
          <Command.List className="max-h-64 overflow-y-auto p-1">
            <Command.Empty className="px-2 py-3 text-center text-sm text-muted-foreground">{NO_LANGUAGE_FOUND}</Command.Empty>
            {languages.map((l) => (
              <Command.Item key={l.label} value={l.label} onSelect={() => choose(l.value)}
                className="flex cursor-default items-center gap-2 rounded-sm px-2 py-1.5 text-sm outline-none data-[selected=true]:bg-accent data-[selected=true]:text-accent-foreground">
                <Check className={cn('size-3.5', l.value === lang && languageLabel(lang) === l.label ? 'opacity-100' : 'opacity-0')} />
                {l.label}
              </Command.Item>
            ))}
          </Command.List>
        </Command>
      </PopoverContent>
    </Popover>
  );
}

function CopyButton({ element }: { element: TElement }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <Button variant="ghost" size="icon-xs" aria-label="Copy" data-copy-code=""
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => {
        void navigator.clipboard.writeText(codeBlockText(element)).then(() => {
          setCopied(true);
          clearTimeout(timer.current);
          timer.current = setTimeout(() => setCopied(false), COPIED_FOR_MS);
        }, (error: unknown) => toast.error("Couldn't copy the code.", { description: error instanceof Error ? error.message : undefined }));
      }}>
      {copied ? <Check /> : <Copy />}
    </Button>
  );
}
