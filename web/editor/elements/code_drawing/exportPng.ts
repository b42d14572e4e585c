// A drawing saved as a PNG file, drawn at the image's natural size.
export const EXPORT_NAME = 'code-drawing.png';

export async function drawingToPng(src: string): Promise<Uint8Array> {
  const image = new Image();
  image.src = src;
  await image.decode();
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, image.naturalWidth);
  canvas.height = Math.max(1, image.naturalHeight);
  const context = canvas.getContext('2d');
  if (!context) throw new Error('no canvas');
  context.drawImage(image, 0, 0, canvas.width, canvas.height);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('the drawing could not be encoded');
  return new Uint8Array(await blob.arrayBuffer());
}
